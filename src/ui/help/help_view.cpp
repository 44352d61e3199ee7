#include "ui/help/help_view.h"

#include "voltaro_version.h"

#include "ui/help/help_widget_parts.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/theme.h"
#include "ui/shell/presentation_host.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace voltaro {

namespace {

// Enough of a section to read a card and see that more follows.
constexpr int kLeastBodyHeight = 280;

HelpView::SupportFormFactory& supportFormFactory()
{
    static HelpView::SupportFormFactory factory;
    return factory;
}

// A widget that paints its background with `paint`.
class Painted : public QWidget {
public:
    Painted(std::function<void(QPainter&, const QRectF&)> paint, QWidget* parent)
        : QWidget(parent)
        , paint_(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint_(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> paint_;
};

QLinearGradient diagonal(const QRectF& r, std::initializer_list<QColor> colors)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    int i = 0;
    const int n = int(colors.size());
    for (const QColor& c : colors)
        g.setColorAt(n == 1 ? 0.0 : double(i++) / double(n - 1), c);
    return g;
}

// Replaces the scroll area's content without deleting the old one on this stack: a click that
// causes a rebuild is still running inside a widget of the old content.
void replaceContent(QScrollArea* scroll, QWidget* content)
{
    if (QWidget* old = scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the column's own background shows through
}

} // namespace

void HelpView::registerSupportForm(SupportFormFactory factory)
{
    supportFormFactory() = std::move(factory);
}

HelpView::HelpView(HelpContentLoader& loader, QWidget* parent)
    : QWidget(parent)
    , model_(loader)
    , version_(QStringLiteral(VOLTARO_VERSION))
{
    const Palette& pal = Palette::current();
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, pal.background);
    setPalette(background);

    auto* frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    // The banner, the support card and the strip scroll away with the content when the window is
    // too short for them and a useful part of a section: the body keeps a least height.
    frame_ = new QScrollArea(this);
    frame_->setObjectName(QStringLiteral("helpFrame"));
    frame_->setFocusPolicy(Qt::NoFocus); // no stop of its own; it follows the focus
    frame_->setWidgetResizable(true);
    frame_->setFrameShape(QFrame::NoFrame);
    frame_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its bar would stand beside the section's own, two bars nested in a short window: the frame
    // scrolls without one, following the focus and the wheel the section has no use for.
    frame_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame_->viewport()->setAutoFillBackground(false);
    frame_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* page = new QWidget(frame_);
    page->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    frame_->setWidget(page);
    frameLayout->addWidget(frame_);
    auto* header = new ScreenHeader(
        ScreenHeader::helpAndSupport(QStringLiteral("Learn how to get the most out of Voltaro")), this);
    outer->addWidget(header);

    // "Need Help?": opens the support form.
    auto* support = new ContentButton(this);
    support->setObjectName(QStringLiteral("supportCard"));
    support->setAccessibleName(QStringLiteral("Need Help? Contact support for assistance"));
    support->setFocusRadius(0);
    support->paintBackground = [](QPainter& p, const QRectF& r) {
        const Palette& c = Palette::current();
        p.fillRect(r, c.material);
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, withOpacity(c.orange, 0.1));
        g.setColorAt(1, Qt::transparent);
        p.fillRect(r, g);
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), c.separator);
    };
    auto* supportRow = support->row();
    supportRow->setContentsMargins(20, 12, 20, 12);
    supportRow->setSpacing(12);
    auto* envelope = new SymbolBadge(32, 14, support);
    envelope->set(QStringLiteral("envelope.fill"), {pal.orange, pal.red}, Qt::white);
    supportRow->addWidget(envelope);
    auto* supportTexts = new QVBoxLayout();
    supportTexts->setSpacing(2);
    supportTexts->addWidget(helpLabel(QStringLiteral("Need Help?"), 15, QFont::DemiBold, pal.label, support));
    supportTexts->addWidget(
        helpLabel(QStringLiteral("Contact support for assistance"), 13, QFont::Normal, pal.secondaryLabel, support));
    supportRow->addLayout(supportTexts);
    supportRow->addStretch(1);
    auto* arrow = new SymbolBadge(0, 20, support);
    arrow->set(QStringLiteral("arrow.up.right.circle.fill"), {}, pal.blue);
    supportRow->addWidget(arrow);
    connect(support, &QAbstractButton::clicked, this, [this] { presentSupportForm(); });
    outer->addWidget(support);

    // The version strip.
    auto* strip = new Painted(
        [](QPainter& p, const QRectF& r) { p.fillRect(r, withOpacity(Palette::current().blue, 0.12)); }, this);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(20, 10, 20, 10);
    versionLabel_ = helpLabel(HelpBrowserModel::versionStripText(version_), 13, QFont::Medium, pal.blue, strip);
    versionLabel_->setObjectName(QStringLiteral("versionStrip"));
    stripRow->addWidget(versionLabel_);
    stripRow->addStretch(1);
    outer->addWidget(strip);
    banner_ = {header, support, strip};

    // The back bar, while a subsection is open.
    backBar_ = new Painted([](QPainter& p, const QRectF& r) { p.fillRect(r, Palette::current().material); }, this);
    backBar_->setObjectName(QStringLiteral("backBar"));
    auto* backRow = new QHBoxLayout(backBar_);
    backRow->setContentsMargins(20, 8, 20, 8);
    backRow->setSpacing(8);
    auto* back = new ContentButton(backBar_);
    back->setObjectName(QStringLiteral("backToCategories"));
    back->setAccessibleName(QStringLiteral("Back to Categories"));
    auto* backInner = back->row();
    backInner->setContentsMargins(4, 2, 6, 2);
    backInner->setSpacing(4);
    auto* chevron = new SymbolBadge(0, 11, back);
    chevron->set(QStringLiteral("chevron.left"), {}, pal.blue);
    backInner->addWidget(chevron);
    backInner->addWidget(helpLabel(QStringLiteral("Back to Categories"), 12, QFont::Medium, pal.blue, back));
    connect(back, &QAbstractButton::clicked, this, [this] { model_.returnToCategories(); });
    backRow->addWidget(back);
    backRow->addStretch(1);
    auto* backSymbol = new SymbolBadge(0, 12, backBar_);
    backSymbol_ = backSymbol;
    backRow->addWidget(backSymbol);
    backTitle_ = helpLabel({}, 12, QFont::Medium, pal.secondaryLabel, backBar_);
    backRow->addWidget(backTitle_);
    backBar_->hide();
    outer->addWidget(backBar_);

    body_ = new QStackedWidget(this);
    body_->setMinimumHeight(kLeastBodyHeight);
    outer->addWidget(body_, 1);

    loadingPage_ = new QWidget(body_);
    {
        auto* col = new QVBoxLayout(loadingPage_);
        col->setSpacing(16);
        col->addStretch(1);
        auto* spinner = new QProgressBar(loadingPage_);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(160);
        col->addWidget(spinner, 0, Qt::AlignHCenter);
        col->addWidget(
            helpLabel(QStringLiteral("Loading help content..."), 14, QFont::Normal, pal.secondaryLabel, loadingPage_),
            0, Qt::AlignHCenter);
        col->addStretch(1);
    }
    body_->addWidget(loadingPage_);

    errorPage_ = new QWidget(body_);
    {
        auto* col = new QVBoxLayout(errorPage_);
        col->setSpacing(16);
        col->setContentsMargins(24, 0, 24, 0);
        col->addStretch(1);
        auto* sign = new SymbolBadge(0, 48, errorPage_);
        sign->set(QStringLiteral("exclamationmark.triangle.fill"), {}, pal.orange);
        col->addWidget(sign, 0, Qt::AlignHCenter);
        col->addWidget(helpLabel(QStringLiteral("Content Loading Error"), 22, QFont::DemiBold, pal.label, errorPage_),
            0, Qt::AlignHCenter);
        errorText_ = helpLabel({}, 14, QFont::Normal, pal.secondaryLabel, errorPage_);
        errorText_->setWordWrap(true);
        errorText_->setAlignment(Qt::AlignCenter);
        col->addWidget(errorText_);
        auto* retry = new QPushButton(QStringLiteral("Retry"), errorPage_);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setDefault(true);
        connect(retry, &QPushButton::clicked, this, [this] { model_.retryLoading(); });
        col->addWidget(retry, 0, Qt::AlignHCenter);
        col->addStretch(1);
    }
    body_->addWidget(errorPage_);

    browserPage_ = new QWidget(body_);
    auto* browserRow = new QHBoxLayout(browserPage_);
    browserRow->setContentsMargins(0, 0, 0, 0);
    browserRow->setSpacing(0);
    // The category column: a click on it outside the chips widens or narrows it.
    auto* column = new ContentButton(browserPage_);
    column->setFocusPolicy(Qt::NoFocus);
    column->setCursor(Qt::ArrowCursor);
    column->setFocusRadius(0);
    column->setAccessibleName(QStringLiteral("Categories"));
    // Heard as the list of choices it holds; its own click only widens or narrows it.
    AccessibleControl::make(column, AccessibleControl::Kind::list, {});
    column->paintBackground = [](QPainter& p, const QRectF& r) {
        const Palette& c = Palette::current();
        p.fillRect(r, diagonal(r, {withOpacity(c.blue, 0.05), withOpacity(c.purple, 0.03), Qt::transparent}));
    };
    connect(column, &QAbstractButton::clicked, this, [this] { model_.columnTapped(); });
    column_ = column;
    auto* columnLayout = column->column();
    columnLayout->setContentsMargins(0, 0, 0, 0);
    chipScroll_ = new QScrollArea(column);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    chipScroll_->setFocusPolicy(Qt::NoFocus);
    chipScroll_->setWidgetResizable(true);
    chipScroll_->setFrameShape(QFrame::NoFrame);
    chipScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->viewport()->setAutoFillBackground(false);
    chipScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    columnLayout->addWidget(chipScroll_);
    browserRow->addWidget(column);

    sectionScroll_ = new QScrollArea(browserPage_);
    // The area is no Tab stop (a reader would hear a focused filler): Tab goes to its cards and
    // links, which the area follows, and the page keys scroll it from wherever the focus is.
    sectionScroll_->setAccessibleName(QStringLiteral("Help section"));
    sectionScroll_->setFocusPolicy(Qt::NoFocus);
    for (const auto& [key, action] : {std::pair {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
             std::pair {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), browserPage_);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, sectionScroll_, [this, action = action] {
            const bool down = action == QAbstractSlider::SliderPageStepAdd;
            (frameTakesStep(down) ? frame_ : sectionScroll_)->verticalScrollBar()->triggerAction(action);
        });
    }
    sectionScroll_->setWidgetResizable(true);
    sectionScroll_->setFrameShape(QFrame::NoFrame);
    sectionScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sectionScroll_->viewport()->setAutoFillBackground(false);
    sectionScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // In a short window the wheel over the section first takes the banner away: the whole page
    // scrolls, so a reader gets the window's height rather than what is left under the banner.
    sectionScroll_->viewport()->installEventFilter(this);
    browserRow->addWidget(sectionScroll_, 1);
    body_->addWidget(browserPage_);

    auto& l = model_.loader();
    sectionsSub_ = l.sections.subscribe([this](const auto&) { refresh(); });
    loadingSub_ = l.isLoading.subscribe([this](bool) { refresh(); });
    errorSub_ = l.error.subscribe([this](const auto&) { refresh(); });
    stateSub_ = model_.state.subscribe([this](const auto&) { refresh(); });
}

HelpView::~HelpView()
{
    stateSub_.reset();
    sectionsSub_.reset();
    loadingSub_.reset();
    errorSub_.reset();
}

void HelpView::setVersionForDisplay(std::optional<QString> version)
{
    version_ = std::move(version);
    versionLabel_->setText(HelpBrowserModel::versionStripText(version_));
}

HelpBrowserModel::Body HelpView::shownBody() const
{
    if (body_->currentWidget() == loadingPage_)
        return HelpBrowserModel::Body::loading;
    if (body_->currentWidget() == errorPage_)
        return HelpBrowserModel::Body::error;
    return HelpBrowserModel::Body::browser;
}

QWidget* HelpView::part(const QString& name) const
{
    // Replaced content is taken out of the view before it is deleted, so only current parts match.
    return findChild<QWidget*>(name);
}

void HelpView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        model_.onAppear();
}

void HelpView::keyPressEvent(QKeyEvent* event)
{
    const bool back = event->key() == Qt::Key_Escape
        || (event->key() == Qt::Key_Left && event->modifiers().testFlag(Qt::AltModifier));
    if (back && !model_.state->navigationStack.empty()) {
        model_.returnToCategories();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Where the page cannot hold the banner and a useful section, the section takes the whole page
    // once the banner has scrolled away: its title and all the page's height to read.
    int banner = 0;
    for (QWidget* part : banner_)
        banner += part->sizeHint().height();
    body_->setMinimumHeight(height() < banner + kLeastBodyHeight ? height() : kLeastBodyHeight);
}

bool HelpView::frameTakesStep(bool down) const
{
    const QScrollBar* frame = frame_->verticalScrollBar();
    if (down)
        return frame->value() < frame->maximum();
    return frame->value() > frame->minimum() && sectionScroll_->verticalScrollBar()->value() == 0;
}

bool HelpView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && watched == sectionScroll_->viewport()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y();
        if (dy != 0 && frameTakesStep(dy < 0)) {
            QApplication::sendEvent(frame_->viewport(), event);
            return true;
        }
    }
    // Up and Down step between the chips (the column's scroll area would take them for scrolling).
    if (event->type() == QEvent::KeyPress && std::find(chips_.begin(), chips_.end(), watched) != chips_.end()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier) {
            moveChipFocus(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HelpView::moveChipFocus(int step)
{
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        if (!chips_[i]->hasFocus())
            continue;
        const int next = int(i) + step;
        if (next >= 0 && next < int(chips_.size())) {
            chips_[std::size_t(next)]->setFocus(Qt::TabFocusReason);
            chipScroll_->ensureWidgetVisible(chips_[std::size_t(next)]);
        }
        return;
    }
}

void HelpView::refresh()
{
    const auto body = model_.body();
    if (body == HelpBrowserModel::Body::loading) {
        body_->setCurrentWidget(loadingPage_);
    } else if (body == HelpBrowserModel::Body::error) {
        errorText_->setText(model_.loader().error->value_or(QString()));
        body_->setCurrentWidget(errorPage_);
    } else {
        body_->setCurrentWidget(browserPage_);
        rebuildBrowser();
    }
    const auto& stack = model_.state->navigationStack;
    backBar_->setVisible(body == HelpBrowserModel::Body::browser && !stack.empty());
    if (!stack.empty()) {
        backTitle_->setText(stack.back().title);
        static_cast<SymbolBadge*>(backSymbol_)->set(stack.back().systemImage, {}, Palette::current().secondaryLabel);
    }
}

void HelpView::rebuildBrowser()
{
    // Keyboard focus stays on the same chip, card or row across the rebuild.
    QString focused;
    if (QWidget* f = focusWidget(); f && isAncestorOf(f))
        focused = f->objectName();

    const auto& state = model_.state.get();
    const bool wide = state.isCategoriesExpanded;
    column_->setFixedWidth(wide ? 160 : 60);

    auto* chipList = new QWidget();
    chipList->setAutoFillBackground(false);
    auto* chipColumn = new QVBoxLayout(chipList);
    chipColumn->setContentsMargins(0, 8, 0, 8);
    chipColumn->setSpacing(4);
    chips_.clear();
    for (const auto& section : model_.loader().sections.get()) {
        QWidget* chip = buildChip(section, section.id == state.selectedSectionId, wide, chipList);
        chips_.push_back(chip);
        chipColumn->addWidget(chip);
    }
    chipColumn->addStretch(1);
    replaceContent(chipScroll_, chipList);

    auto* area = new QWidget();
    auto* areaLayout = new QVBoxLayout(area);
    if (const auto section = model_.currentSection()) {
        areaLayout->setContentsMargins(24, 24, 24, 24);
        areaLayout->addWidget(buildSection(*section, area));
        areaLayout->addStretch(1);
    } else {
        areaLayout->addStretch(1);
        auto* none = helpLabel(QStringLiteral("Select a category to view help content"), 14, QFont::Normal,
            Palette::current().secondaryLabel, area);
        none->setObjectName(QStringLiteral("noSection"));
        none->setAlignment(Qt::AlignCenter);
        areaLayout->addWidget(none);
        areaLayout->addStretch(1);
    }
    replaceContent(sectionScroll_, area);

    if (!focused.isEmpty())
        if (QWidget* again = part(focused))
            again->setFocus(Qt::OtherFocusReason);
}

QWidget* HelpView::buildChip(const HelpSectionData& section, bool selected, bool wide, QWidget* parent)
{
    const Palette& pal = Palette::current();
    auto* chip = new ContentButton(parent);
    chip->setObjectName(QStringLiteral("chip:") + section.id);
    chip->setAccessibleName(section.title);
    AccessibleControl::make(
        chip, AccessibleControl::Kind::listItem, [chip] { chip->click(); }, [selected] { return selected; });
    chip->setToolTip(wide ? QString() : section.title);
    chip->setFocusRadius(12);
    chip->paintBackground = [selected, wide](QPainter& p, const QRectF& r) {
        if (selected && wide) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(Palette::current().blue, 0.1));
            p.drawPath(roundedPath(r, 12));
        }
    };
    auto* col = chip->column();
    col->setContentsMargins(wide ? 8 : 6, wide ? 12 : 8, wide ? 8 : 6, wide ? 12 : 8);
    col->setSpacing(wide ? 8 : 4);
    auto* icon = new SymbolBadge(wide ? 32 : 28, wide ? 14 : 12, chip);
    icon->set(section.systemImage,
        selected ? contentQColors(section.gradient) : std::vector<QColor> {withOpacity(pal.gray, 0.2)},
        selected ? QColor(Qt::white) : pal.secondaryLabel);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    if (wide) {
        auto* title = helpLabel(section.title, 13, QFont::Medium, selected ? pal.label : pal.secondaryLabel, chip);
        title->setWordWrap(true);
        title->setAlignment(Qt::AlignCenter);
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        col->addWidget(title);
    }
    const QSize mark = wide ? QSize(20, 3) : QSize(6, 6);
    auto* indicator = new Painted(
        [selected, wide](QPainter& p, const QRectF& r) {
            if (!selected)
                return;
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::current().blue);
            if (wide)
                p.drawPath(roundedPath(r, 2));
            else
                p.drawEllipse(r);
        },
        chip);
    indicator->setFixedSize(mark);
    col->addWidget(indicator, 0, Qt::AlignHCenter);
    chip->installEventFilter(this);
    const QString id = section.id;
    connect(chip, &QAbstractButton::clicked, this, [this, id] { model_.chipTapped(id); });
    return chip;
}

QWidget* HelpView::buildSection(const HelpSectionData& section, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(20);
    auto* header = new QHBoxLayout();
    header->setSpacing(16);
    auto* icon = new SymbolBadge(44, 20, box);
    icon->set(section.systemImage, contentQColors(section.gradient), Qt::white);
    header->addWidget(icon);
    const auto colors = contentQColors(section.gradient);
    auto* title
        = helpLabel(section.title, 22, QFont::Bold, colors.empty() ? Palette::current().label : colors.front(), box);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setWordWrap(true);
    header->addWidget(title, 1);
    col->addLayout(header);
    for (const auto& card : section.cards)
        col->addWidget(buildCard(card, box));
    return box;
}

QWidget* HelpView::buildCard(const HelpCardData& card, QWidget* parent)
{
    const Palette& pal = Palette::current();
    const QColor accent = contentQColor(helpCardStyleAccent(card.style));
    const bool hasSubsections = !card.subsections.empty();
    const bool expanded = hasSubsections && model_.isExpanded(card);

    auto* frame = new Painted(
        [accent](QPainter& p, const QRectF& r) {
            const QRectF inner = r.adjusted(2, 1, -2, -6);
            paintSoftShadow(p, inner, 16, withOpacity(accent, 0.1), 8, QPointF(0, 4));
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::current().material);
            p.drawPath(roundedPath(inner, 16));
            p.setBrush(diagonal(inner, {withOpacity(accent, 0.03), withOpacity(accent, 0.01), Qt::transparent}));
            p.drawPath(roundedPath(inner, 16));
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(
                QBrush(diagonal(inner, {withOpacity(accent, 0.2), withOpacity(accent, 0.1), Qt::transparent})), 1));
            p.drawPath(roundedPath(inner.adjusted(0.5, 0.5, -0.5, -0.5), 16));
        },
        parent);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(2, 1, 2, 6);
    outer->setSpacing(0);

    auto* headerButton = new ContentButton(frame);
    headerButton->setObjectName(QStringLiteral("card:") + card.id);
    headerButton->setAccessibleName(card.title);
    headerButton->setAccessibleDescription(card.content);
    headerButton->setFocusRadius(16);
    if (!hasSubsections) {
        // Nothing to open: the card is text only and takes no keyboard stop.
        headerButton->setFocusPolicy(Qt::NoFocus);
        headerButton->setCursor(Qt::ArrowCursor);
    }
    auto* col = headerButton->column();
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    auto* badge = new SymbolBadge(32, 14, headerButton);
    badge->set(helpCardStyleSymbol(card.style), {withOpacity(accent, 0.15)}, accent);
    titleRow->addWidget(badge);
    auto* title = helpLabel(card.title, 17, QFont::DemiBold, pal.label, headerButton);
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);
    auto* content = helpLabel(card.content, 14, QFont::Normal, pal.secondaryLabel, headerButton);
    content->setWordWrap(true);
    content->setObjectName(QStringLiteral("cardContent"));
    col->addWidget(content);
    if (hasSubsections) {
        auto* more = new QHBoxLayout();
        more->setContentsMargins(0, 4, 0, 0);
        more->setSpacing(4);
        more->addStretch(1);
        more->addWidget(helpLabel(QStringLiteral("Read more"), 12, QFont::Medium, pal.blue, headerButton));
        auto* chevron = new SymbolBadge(0, 11, headerButton);
        chevron->set(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), {}, pal.blue);
        more->addWidget(chevron);
        col->addLayout(more);
        headerButton->setAccessibleDescription(
            card.content + (expanded ? QStringLiteral(" (expanded)") : QStringLiteral(" (collapsed)")));
    }
    const HelpCardData copy = card;
    connect(headerButton, &QAbstractButton::clicked, this, [this, copy] { model_.toggleCard(copy); });
    outer->addWidget(headerButton);

    if (expanded) {
        auto* list = new QVBoxLayout();
        list->setContentsMargins(20, 0, 20, 12);
        list->setSpacing(12);
        auto* divider = new QFrame(frame);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        QPalette dp = divider->palette();
        dp.setColor(QPalette::WindowText, pal.separator);
        divider->setPalette(dp);
        AccessibleControl::makeDecoration(divider); // a line, nothing to hear
        list->addWidget(divider);
        for (const auto& sub : card.subsections)
            list->addWidget(buildSubsectionRow(sub, frame));
        outer->addLayout(list);
    }
    return frame;
}

QWidget* HelpView::buildSubsectionRow(const HelpSectionData& subsection, QWidget* parent)
{
    const Palette& pal = Palette::current();
    auto* row = new ContentButton(parent);
    row->setObjectName(QStringLiteral("sub:") + subsection.id);
    row->setAccessibleName(subsection.title);
    auto* layout = row->row();
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    auto* icon = new SymbolBadge(24, 10, row);
    icon->set(subsection.systemImage, contentQColors(subsection.gradient), Qt::white);
    layout->addWidget(icon);
    auto* title = helpLabel(subsection.title, 14, QFont::Medium, pal.label, row);
    title->setWordWrap(true);
    layout->addWidget(title, 1);
    auto* chevron = new SymbolBadge(0, 11, row);
    chevron->set(QStringLiteral("chevron.right"), {}, pal.blue);
    layout->addWidget(chevron);
    const HelpSectionData copy = subsection;
    connect(row, &QAbstractButton::clicked, this, [this, copy] { model_.openSubsection(copy); });
    return row;
}

void HelpView::presentSupportForm()
{
    auto* host = PresentationHost::of(this);
    const auto& factory = supportFormFactory();
    if (model_.state->showingSupportForm || !host || !factory)
        return;
    QPointer<HelpView> self(this);
    QPointer<PresentationHost> hostRef(host);
    QWidget* form = factory(
        [hostRef] {
            if (hostRef)
                hostRef->popCover();
        },
        nullptr);
    if (!form)
        return;
    model_.showSupportForm();
    // However the cover goes (its back button, Escape, the form's own close), the flag follows.
    connect(form, &QObject::destroyed, this, [self] {
        if (!self)
            return;
        self->model_.dismissSupportForm();
    });
    host->pushCover(form, QStringLiteral("Support"));
}

} // namespace voltaro
