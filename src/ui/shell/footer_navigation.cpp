#include "ui/shell/footer_navigation.h"

#include "ota/firmware_update_badge.h"
#include "ota/firmware_update_text.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/theme.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace voltaro {

namespace {

// The red dot of a waiting firmware release: a child of its own, so that a screen reader finds it
// by its name.
class FirmwareDot : public QWidget {
public:
    explicit FirmwareDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(13, 13);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(FirmwareUpdateText::notificationTitle());
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = Palette::current();
        p.setPen(QPen(palette.background, 2));
        p.setBrush(palette.red);
        p.drawEllipse(QRectF(rect()).center(), 5, 5);
    }
};

// Heard as the page tabs they are, the selected one with its state, inside a list of tabs.
class NavButtonAccessible : public QAccessibleWidget {
public:
    explicit NavButtonAccessible(FooterNavButton* button)
        : QAccessibleWidget(button, QAccessible::PageTab)
    {
    }
    FooterNavButton* button() const { return static_cast<FooterNavButton*>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isSelected();
        return s;
    }
    QStringList actionNames() const override { return QStringList {pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* footerAccessibleFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("voltaro::FooterNavButton"))
        return new NavButtonAccessible(static_cast<FooterNavButton*>(object));
    if (className == QLatin1String("voltaro::FooterNavigation"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PageTabList);
    return nullptr;
}

void installFooterAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(footerAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

FooterNavButton::FooterNavButton(NavItem item, QWidget* parent)
    : QAbstractButton(parent)
    , item_(std::move(item))
    , dotWidget_(new FirmwareDot(this))
{
    installFooterAccessibility();
    setText(item_.title);
    setAccessibleName(item_.title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize FooterNavButton::sizeHint() const
{
    // Icon, gap, title, and below the title the room the focus ring takes, clear of its descenders.
    return {64, 44 + 4 + 16 + 5};
}

void FooterNavButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

void FooterNavButton::setShowsDot(bool dot)
{
    dot_ = dot;
    dotWidget_->setVisible(dot);
}

QWidget* FooterNavButton::dot() const
{
    return dotWidget_;
}

void FooterNavButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // Centred on the icon block's top-right corner, 6 in from each edge.
    dotWidget_->move(qRound(width() / 2.0 + 22 - 6) - dotWidget_->width() / 2, 6 - dotWidget_->height() / 2);
}

void FooterNavButton::keyPressEvent(QKeyEvent* event)
{
    // A plain button hands an arrow at the bar's end on to the next control of the window (the
    // charge limit slider, which the next arrow then moves): the arrows stay in the bar.
    const int key = event->key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down
        || key == Qt::Key_Home || key == Qt::Key_End;
    auto* bar = qobject_cast<FooterNavigation*>(parentWidget());
    if (!arrow || !bar || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    if (FooterNavButton* next = bar->buttonFor(this, key); next && next != this)
        next->setFocus(Qt::TabFocusReason);
    event->accept();
}

void FooterNavButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = Palette::current();
    const QColor color = selected_ ? palette.blue : palette.secondaryLabel;
    const QRectF block(width() / 2.0 - 22, 0, 44, 44);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(palette.blue, 0.15));
        p.drawEllipse(block);
    }
    // The control icon is wider than the rest; selected icons are drawn 1.1 times larger.
    const double scale = selected_ ? 1.1 : 1.0;
    const QSizeF icon(QSizeF(item_.tag == 1 ? 38 : 27, 27) * scale);
    const QPixmap pm = IconRegistry::pixmap(item_.iconName(selected_), icon.toSize(), color, devicePixelRatioF());
    if (!pm.isNull())
        p.drawPixmap(QPointF(block.center().x() - icon.width() / 2, block.center().y() - icon.height() / 2), pm);
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(color);
    const QRectF title(0, 48, width(), 16);
    p.drawText(title, Qt::AlignHCenter | Qt::AlignVCenter, QFontMetrics(f).elidedText(text(), Qt::ElideRight, width()));
    if (hasFocus())
        paintFocusRing(p, QRectF(rect()).adjusted(2, 0, -2, 0), 10);
}

FooterNavigation::FooterNavigation(std::function<void(int tag)> onSelect, QWidget* parent)
    : QWidget(parent)
    , onSelect_(std::move(onSelect))
{
    installFooterAccessibility();
    setAccessibleName(QStringLiteral("Tabs"));
    auto* row = new QHBoxLayout(this);
    // The buttons hold the room for the focus ring below their titles: the bar keeps its height.
    row->setContentsMargins(8, 8, 8, 3);
    row->setSpacing(0);
    for (const NavItem& item : footerNavItems()) {
        auto* button = new FooterNavButton(item, this);
        connect(button, &QAbstractButton::clicked, this, [this, tag = item.tag] {
            if (tag == selected_)
                return;
            if (onSelect_)
                onSelect_(tag);
        });
        row->addWidget(button, 1);
        buttons_.push_back(button);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A release waiting for the dongle marks the Settings tab.
    badge_ = FirmwareUpdateBadge::shared().pendingVersion.subscribe(
        [this](const std::optional<int>& version) { setFirmwareDot(version.has_value()); });
}

void FooterNavigation::setSelectedTab(int tag)
{
    selected_ = tag;
    for (auto* b : buttons_)
        b->setSelected(b->item().tag == tag);
}

void FooterNavigation::setFirmwareDot(bool show)
{
    if (auto* settings = button(3))
        settings->setShowsDot(show);
}

FooterNavButton* FooterNavigation::button(int tag) const
{
    for (auto* b : buttons_)
        if (b->item().tag == tag)
            return b;
    return nullptr;
}

FooterNavButton* FooterNavigation::buttonFor(const FooterNavButton* from, int key) const
{
    std::vector<FooterNavButton*> shown;
    for (auto* b : buttons_)
        if (!b->isHidden() && b->isEnabled())
            shown.push_back(b);
    const auto at = std::find(shown.begin(), shown.end(), from);
    if (shown.empty() || at == shown.end())
        return nullptr;
    const auto count = static_cast<std::ptrdiff_t>(shown.size());
    const std::ptrdiff_t index = at - shown.begin();
    // Left and Right follow the bar as it is drawn, right to left in such a layout.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    switch (key) {
    case Qt::Key_Left:
        return shown[(index + (rightToLeft ? 1 : count - 1)) % count];
    case Qt::Key_Right:
        return shown[(index + (rightToLeft ? count - 1 : 1)) % count];
    case Qt::Key_Home:
        return shown.front();
    case Qt::Key_End:
        return shown.back();
    default:
        return *at;
    }
}

void FooterNavigation::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Palette& palette = Palette::current();
    p.fillRect(rect(), palette.material);
    p.fillRect(QRectF(0, 0, width(), 0.5), withOpacity(palette.label, 0.1));
}

} // namespace voltaro
