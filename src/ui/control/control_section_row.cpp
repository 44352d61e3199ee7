#include "ui/control/control_section_row.h"

#include "ui/control/control_parts.h"
#include "ui/control/control_screen.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/accessible_menu.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/shell/focus_navigation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// How far the grip stands above the section's content.
constexpr int kGripOverhang = 8;

// The grip: three short lines on a small rounded plate.
class SectionHandle : public QWidget {
public:
    explicit SectionHandle(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(28, 20);
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("Drag to reorder"));
        // Only a pointer takes it; a reader hears the section's own way to move (Alt and the
        // arrow keys, or its actions).
        AccessibleControl::makeDecoration(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = Palette::current();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(palette.secondaryBackground, 0.85));
        p.drawRoundedRect(QRectF(1, 1, 26, 18), 4, 4);
        p.setPen(QPen(palette.secondaryLabel, 1.4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(8, 6 + i * 4), QPointF(20, 6 + i * 4));
    }
};

// What a screen reader says for a section: the stored names are identifiers, not words.
QString spokenName(SectionType type)
{
    switch (type) {
    case SectionType::quickControls:
        return QStringLiteral("Quick controls section");
    case SectionType::batterySlider:
        return QStringLiteral("Charge limit section");
    case SectionType::hardwareModeWarning:
        return QStringLiteral("Hardware mode warning section");
    case SectionType::hardwareLimiterStatus:
        return QStringLiteral("Hardware limiter status section");
    case SectionType::schedulerResumeSection:
        return QStringLiteral("Scheduler resume section");
    case SectionType::schedulerNotification:
        return QStringLiteral("Scheduler notice section");
    case SectionType::chargingStatus:
        return QStringLiteral("Charging status section");
    case SectionType::statusCards:
        return QStringLiteral("Power and connection section");
    case SectionType::adBannerOrChargeDrop:
        return QStringLiteral("Allowed charge drop section");
    case SectionType::carMode:
        return QStringLiteral("Car mode section");
    case SectionType::manualSwitch:
        return QStringLiteral("Manual switch section");
    case SectionType::voltaroCloud:
        return QStringLiteral("Voltaro Fleet section");
    case SectionType::schedulerSummary:
        return QStringLiteral("Schedule section");
    case SectionType::didYouKnow:
        return QStringLiteral("Did you know section");
    }
    return QStringLiteral("Section");
}

const QString& earlierAction()
{
    static const QString name = QStringLiteral("Move section earlier");
    return name;
}

const QString& laterAction()
{
    static const QString name = QStringLiteral("Move section later");
    return name;
}

// A movable section offers its two moves to a screen reader as named actions.
class SectionRowAccessible : public WithOpenMenus<QAccessibleWidget> {
public:
    // A section is an item of the list the screen is (its order is the user's).
    explicit SectionRowAccessible(ControlSectionRow* row)
        : WithOpenMenus<QAccessibleWidget>(row, QAccessible::ListItem)
    {
    }
    ControlSectionRow* row() const { return static_cast<ControlSectionRow*>(widget()); }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (Sections::isMovable(row()->type()))
            names << earlierAction() << laterAction();
        return names;
    }
    QString localizedActionName(const QString& name) const override
    {
        if (name == earlierAction() || name == laterAction())
            return name;
        return QAccessibleWidget::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override
    {
        if (name == earlierAction() || name == laterAction())
            return name;
        return QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override
    {
        if (name == earlierAction())
            row()->move(-1);
        else if (name == laterAction())
            row()->move(1);
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* sectionRowAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("voltaro::ControlSectionRow") && object && object->isWidgetType())
        return new SectionRowAccessible(static_cast<ControlSectionRow*>(object));
    return nullptr;
}

} // namespace

ControlSectionRow::ControlSectionRow(SectionType type, ControlScreen* screen, QWidget* parent)
    : QWidget(parent)
    , type_(type)
    , screen_(screen)
    , layout_(new QVBoxLayout(this))
{
    static const bool installed = [] {
        QAccessible::installFactory(sectionRowAccessibleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(Sections::rawValue(type));
    setAccessibleName(spokenName(type));
    layout_->setContentsMargins(0, 0, 0, 0);
    if (Sections::isMovable(type)) {
        setFocusPolicy(Qt::TabFocus);
        // A card that takes the focus is the section's one stop, and carries its keys (below).
        FocusNavigation::setStopOnlyWhenEmpty(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (old && old != this && isAncestorOf(old))
                old->removeEventFilter(this);
            if (now && now != this && isAncestorOf(now))
                now->installEventFilter(this);
        });
        setAccessibleDescription(QStringLiteral("Use Alt and the arrow keys to reorder this section."));
        handle_ = new SectionHandle(this);
        handle_->installEventFilter(this);
        handle_->raise();
        // The grip stands on the content's top edge, so that it never covers what a low card
        // shows at its right end.
        layout_->setContentsMargins(0, kGripOverhang, 0, 0);
    }
}

void ControlSectionRow::setCard(const QString& name, ControlCard* card, std::function<void()> onDismiss)
{
    clearCard();
    card_ = card;
    cardName_ = name;
    QWidget* shown = onDismiss ? ControlParts::wrapSwipeDismissible(card, std::move(onDismiss), this) : card;
    // The dismissible wrapper is a Tab stop of its own (Delete dismisses): it says what it holds.
    if (shown != card && shown->accessibleName().isEmpty())
        shown->setAccessibleName(card->accessibleName().isEmpty() ? spokenName(type_) : card->accessibleName());
    shown->setParent(this);
    content_ = shown;
    layout_->addWidget(shown);
    shown->show();
    if (handle_)
        handle_->raise();
}

void ControlSectionRow::clearCard()
{
    if (content_ && card_) {
        layout_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = nullptr;
    card_ = nullptr;
    cardName_.clear();
}

void ControlSectionRow::setContent(QWidget* content)
{
    content->setParent(this);
    content_ = content;
    layout_->addWidget(content, 0, Qt::AlignHCenter);
    content->show();
    if (handle_)
        handle_->raise();
}

void ControlSectionRow::takeContent()
{
    if (content_)
        layout_->removeWidget(content_);
    content_ = nullptr;
}

void ControlSectionRow::setLifted(bool lifted)
{
    if (lifted == (graphicsEffect() != nullptr))
        return;
    if (lifted) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.7);
        setGraphicsEffect(effect);
        raise();
    } else {
        setGraphicsEffect(nullptr);
    }
}

bool ControlSectionRow::hasHeightForWidth() const
{
    return layout_->hasHeightForWidth();
}

int ControlSectionRow::heightForWidth(int width) const
{
    return layout_->hasHeightForWidth() ? layout_->totalHeightForWidth(width) : sizeHint().height();
}

QSize ControlSectionRow::sizeHint() const
{
    return layout_->totalSizeHint();
}

bool ControlSectionRow::move(int offset)
{
    return Sections::isMovable(type_) && screen_->moveSection(type_, offset);
}

bool ControlSectionRow::moveKey(QKeyEvent* event)
{
    // Alt alone with an arrow moves the section one place per press; anything else goes on to
    // other handlers.
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    if (!arrow || (event->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier || !Sections::isMovable(type_))
        return false;
    // A held key would go on moving the section down the whole list: only the press counts, and
    // its repeats are swallowed rather than scrolling the list under it.
    if (event->isAutoRepeat() || move(key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 1)) {
        event->accept();
        return true;
    }
    return false;
}

void ControlSectionRow::keyPressEvent(QKeyEvent* event)
{
    if (moveKey(event))
        return;
    const int key = event->key();
    if (key == Qt::Key_Escape && dragging_) {
        dragging_ = false;
        pressAt_.reset();
        screen_->cancelSectionDrag();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ControlSectionRow::contextMenuEvent(QContextMenuEvent* event)
{
    if (!Sections::isMovable(type_)) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(earlierAction(), this, [this] { move(-1); });
    menu.addAction(laterAction(), this, [this] { move(1); });
    AccessibleMenu::exec(&menu, event->globalPos());
}

void ControlSectionRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHandle();
}

void ControlSectionRow::placeHandle()
{
    if (handle_)
        handle_->move(width() - handle_->width() - 1, 0);
}

void ControlSectionRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (hasFocus()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 14);
    }
}

bool ControlSectionRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != handle_) {
        // A focused button inside would take Alt+arrows as a focus hop; other controls pass on
        // what they leave alone (a status card moves itself within its grid first).
        if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()
            && qobject_cast<QAbstractButton*>(watched) && moveKey(static_cast<QKeyEvent*>(event)))
            return true;
        return QWidget::eventFilter(watched, event);
    }
    const auto windowPoint
        = [this](QMouseEvent* e) { return QPointF(handle_->mapTo(window(), e->position().toPoint())); };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            break;
        pressAt_ = e->globalPosition().toPoint();
        setFocus(Qt::MouseFocusReason); // Escape reaches the row during the drag
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressAt_)
            break;
        // The pointer travels 5 px before a drag starts.
        if (!dragging_ && (e->globalPosition().toPoint() - *pressAt_).manhattanLength() < 5)
            return true;
        dragging_ = true;
        handle_->setCursor(Qt::ClosedHandCursor);
        screen_->updateSectionDrag(type_, windowPoint(e));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !pressAt_)
            break;
        pressAt_.reset();
        handle_->setCursor(Qt::OpenHandCursor);
        if (dragging_) {
            dragging_ = false;
            screen_->endSectionDrag(type_, windowPoint(e));
        }
        return true;
    }
    case QEvent::UngrabMouse:
        if (dragging_) {
            dragging_ = false;
            pressAt_.reset();
            screen_->cancelSectionDrag();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace voltaro
