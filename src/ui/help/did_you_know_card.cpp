/*
 * Shows one of five prebuilt pages, chosen by the form that the card's model reports. Clicks,
 * shortcuts, drags and touchpad swipes are turned into model calls, and the handlers keep nothing
 * but the state of the gesture in progress. The model's state and form then come back through two
 * subscriptions, both of which run render(), the one place that fills in the current fact and
 * picks the page. Showing and hiding the card tells the model when it appears and disappears, and
 * the window's width is handed over before the first of these calls.
 */
#include "ui/help/did_you_know_card.h"

#include "ui/help/help_widget_parts.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace voltaro {

namespace {

// Distance in pixels from the press, in any direction, at which a click becomes a drag.
constexpr double kDragThreshold = 10;

// Paints the counter's capsule behind its text.
class CounterLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Palette::current().secondaryLabel, 0.1));
        const QRectF r = rect();
        // A radius of half the height makes both ends full half circles, whatever the font size
        // and padding.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // The painter has to end here, since QLabel::paintEvent() opens its own on the same widget
        // and only one may be active at a time. The text is drawn second so that it lies on top of
        // the capsule.
        p.end();
        QLabel::paintEvent(event);
    }
};

// Makes a counter of font size `px`. The padding is set as contents margins, which count towards
// the label's size hint, so the capsule grows with it and the text keeps clear of the rounded
// ends.
QLabel* counterLabel(int px, int hPad, int vPad, QWidget* parent)
{
    auto* label = new CounterLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Medium);
    label->setFont(f);
    label->setContentsMargins(hPad, vPad, hPad, vPad);
    label->setForegroundRole(QPalette::WindowText);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Palette::current().secondaryLabel);
    label->setPalette(pal);
    return label;
}

} // namespace

// Builds all the pages once and wires their buttons to the model; render() later only changes
// texts, colours and visibility. The subscriptions come last because render() uses widgets from
// every page.
DidYouKnowCard::DidYouKnowCard(DidYouKnowContentLoader& loader, QWidget* parent)
    : CardSurface(parent)
    , model_(std::make_unique<DidYouKnowCardModel>(loader))
{
    setAccessibleName(QStringLiteral("Did You Know?"));
    const Palette& pal = Palette::current();
    // One page shows at a time; the hidden ones take no room, so the card is as tall as its form.
    pages_ = new QVBoxLayout(this);
    pages_->setContentsMargins(kShadowMargin, kShadowMargin / 2, kShadowMargin, kShadowMargin);

    loadingPage_ = new QWidget(this);
    {
        auto* row = new QHBoxLayout(loadingPage_);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto* spinner = new QProgressBar(loadingPage_);
        // An equal minimum and maximum of 0 turns the bar into a busy indicator without a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        row->addWidget(spinner);
        row->addWidget(
            helpLabel(QStringLiteral("Loading facts..."), 15, QFont::Medium, pal.secondaryLabel, loadingPage_));
        row->addStretch(1);
    }
    pages_->addWidget(loadingPage_);

    errorRow_ = new ContentButton(this);
    errorRow_->setObjectName(QStringLiteral("errorRow"));
    errorRow_->setAccessibleName(QStringLiteral("Did You Know? - Loading Error. Click to retry"));
    errorRow_->setFocusRadius(12);
    {
        auto* row = errorRow_->row();
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto* badge = new SymbolBadge(32, 14, errorRow_);
        badge->set(QStringLiteral("exclamationmark.triangle.fill"), {withOpacity(pal.orange, 0.15)}, pal.orange);
        row->addWidget(badge);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(
            helpLabel(QStringLiteral("Did You Know? - Loading Error"), 15, QFont::DemiBold, pal.label, errorRow_));
        texts->addWidget(helpLabel(QStringLiteral("Click to retry"), 12, QFont::Normal, pal.secondaryLabel, errorRow_));
        row->addLayout(texts);
        row->addStretch(1);
        auto* again = new SymbolBadge(0, 16, errorRow_);
        again->set(QStringLiteral("arrow.clockwise.circle.fill"), {}, pal.orange);
        row->addWidget(again);
    }
    connect(errorRow_, &QAbstractButton::clicked, this, [this] { model_->retryLoading(); });
    pages_->addWidget(errorRow_);

    // An empty page, so that the "nothing" form goes through showPage() like the others; render()
    // also limits the card's height to 0 for it.
    nothingPage_ = new QWidget(this);
    pages_->addWidget(nothingPage_);

    collapsedRow_ = new ContentButton(this);
    collapsedRow_->setObjectName(QStringLiteral("collapsedRow"));
    collapsedRow_->setFocusRadius(12);
    {
        auto* row = collapsedRow_->row();
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        collapsedBadge_ = new SymbolBadge(32, 14, collapsedRow_);
        row->addWidget(collapsedBadge_);
        collapsedTitle_ = helpLabel({}, 15, QFont::DemiBold, pal.label, collapsedRow_);
        collapsedTitle_->setObjectName(QStringLiteral("collapsedTitle"));
        // A narrow card wraps the fact's title rather than cutting it.
        collapsedTitle_->setWordWrap(true);
        // The stretch gives the title the spare width, which keeps the chevron and the counter at
        // the right edge.
        row->addWidget(collapsedTitle_, 1);
        collapsedChevron_ = new SymbolBadge(0, 16, collapsedRow_);
        row->addWidget(collapsedChevron_);
        collapsedCounter_ = counterLabel(12, 6, 2, collapsedRow_);
        row->addWidget(collapsedCounter_, 0, Qt::AlignVCenter);
    }
    connect(collapsedRow_, &QAbstractButton::clicked, this, [this] { model_->expandCard(); });
    pages_->addWidget(collapsedRow_);

    expandedPage_ = new QWidget(this);
    {
        auto* col = new QVBoxLayout(expandedPage_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* header = new QHBoxLayout();
        header->setContentsMargins(16, 16, 16, 12);
        header->setSpacing(12);
        expandedBadge_ = new SymbolBadge(36, 16, expandedPage_);
        header->addWidget(expandedBadge_);
        titleButton_ = new ContentButton(expandedPage_);
        titleButton_->setObjectName(QStringLiteral("title"));
        titleButton_->setAccessibleName(QStringLiteral("Did You Know? Collapse"));
        auto* titleRow = titleButton_->row();
        titleRow->setContentsMargins(2, 2, 2, 2);
        titleRow->setSpacing(8);
        titleRow->addWidget(helpLabel(QStringLiteral(" Did You Know?"), 16, QFont::Bold, pal.label, titleButton_));
        connect(titleButton_, &QAbstractButton::clicked, this, [this] { model_->titleTapped(); });
        header->addWidget(titleButton_);
        expandedCounter_ = counterLabel(11, 6, 1, expandedPage_);
        expandedCounter_->setObjectName(QStringLiteral("counter"));
        header->addWidget(expandedCounter_, 0, Qt::AlignVCenter);
        header->addStretch(1);
        previous_
            = new IconButton(QStringLiteral("arrow.left.circle.fill"), QStringLiteral("Previous fact"), expandedPage_);
        previous_->setObjectName(QStringLiteral("previous"));
        previous_->setSymbolSize(22);
        previous_->setDiameter(28);
        connect(previous_, &QAbstractButton::clicked, this, [this] { model_->showPreviousFact(); });
        next_ = new IconButton(QStringLiteral("arrow.right.circle.fill"), QStringLiteral("Next fact"), expandedPage_);
        next_->setObjectName(QStringLiteral("next"));
        next_->setSymbolSize(22);
        next_->setDiameter(28);
        connect(next_, &QAbstractButton::clicked, this, [this] { model_->showNextFact(); });
        header->addWidget(previous_);
        header->addSpacing(-4);
        header->addWidget(next_);
        col->addLayout(header);

        auto* bodyHolder = new QWidget(expandedPage_);
        bodyHolder->setMinimumHeight(40);
        auto* holderLayout = new QVBoxLayout(bodyHolder);
        holderLayout->setContentsMargins(16, 0, 16, 12);
        // Kept because render() moves the fact sideways by changing this layout's margins. The
        // left, right and bottom values here are the resting position and must match the ones used
        // there.
        bodyLayout_ = holderLayout;
        body_ = new QWidget(bodyHolder);
        auto* bodyCol = new QVBoxLayout(body_);
        bodyCol->setContentsMargins(0, 0, 0, 0);
        bodyCol->setSpacing(8);
        factTitle_ = helpLabel({}, 14, QFont::DemiBold, pal.label, body_);
        factTitle_->setObjectName(QStringLiteral("factTitle"));
        factTitle_->setWordWrap(true);
        factText_ = helpLabel({}, 14, QFont::Medium, pal.label, body_);
        factText_->setObjectName(QStringLiteral("factText"));
        factText_->setWordWrap(true);
        bodyCol->addWidget(factTitle_);
        bodyCol->addWidget(factText_);
        holderLayout->addWidget(body_);
        col->addWidget(bodyHolder);

        auto* hint = new QHBoxLayout();
        hint->setContentsMargins(0, 0, 0, 12);
        hint->setSpacing(4);
        hint->addStretch(1);
        const QColor hintColor = withOpacity(pal.secondaryLabel, 0.7);
        auto* hand = new SymbolBadge(0, 10, expandedPage_);
        hand->set(QStringLiteral("hand.draw"), {}, hintColor);
        hint->addWidget(hand);
        hint->addWidget(
            helpLabel(QStringLiteral("drag or use \u2190/\u2192 to navigate \u2022 click title to collapse"), 11,
                QFont::Medium, hintColor, expandedPage_));
        hint->addStretch(1);
        col->addLayout(hint);
    }
    pages_->addWidget(expandedPage_);

    // The keyboard form of the swipes, wherever focus is inside the card.
    auto shortcut = [this](QKeySequence keys, std::function<void()> run) {
        // The card owns the shortcut, so it goes with the card and its captured `this` cannot
        // outlive it.
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(run));
    };
    shortcut(QKeySequence(Qt::Key_Left), [this] {
        // The paging buttons are disabled during a transition, but a shortcut does not pass
        // through them, so the same condition is tested here. The form is tested too, because the
        // shortcut also fires while another page has the focus.
        if (model_->form.get() == DidYouKnowCardModel::Form::expanded && !model_->state->isTransitioning)
            model_->showPreviousFact();
    });
    shortcut(QKeySequence(Qt::Key_Right), [this] {
        if (model_->form.get() == DidYouKnowCardModel::Form::expanded && !model_->state->isTransitioning)
            model_->showNextFact();
    });
    // Takes the same path as a click on the background, so the model alone decides what it means
    // in the current form.
    shortcut(QKeySequence(Qt::Key_Escape), [this] { model_->backgroundTapped(); });

    // The new value is ignored in both callbacks: render() reads form and state together from the
    // model, so a change of either redraws from the same source.
    stateSub_ = model_->state.subscribe([this](const auto&) { render(); });
    formSub_ = model_->form.subscribe([this](auto) { render(); });
}

DidYouKnowCard::~DidYouKnowCard()
{
    // Ends the callbacks before any member is destroyed, so a late model change cannot run
    // render() on a card that is being taken apart.
    stateSub_.reset();
    formSub_.reset();
}

QWidget* DidYouKnowCard::part(const QString& name) const
{
    // Searches the whole tree of children by object name and gives null for a name that no child
    // carries.
    return findChild<QWidget*>(name);
}

void DidYouKnowCard::applyTheme()
{
    // render() reads the palette anew on each run, so running it again is enough to renew the
    // colours it sets. It dereferences the model, hence the test.
    if (model_)
        render();
}

void DidYouKnowCard::showPage(QWidget* page)
{
    // The other pages are hidden before the wanted one is shown, so the layout never has to make
    // room for two. The casts give the list a single element type, which the loop needs to deduce
    // it.
    for (QWidget* w : {loadingPage_, static_cast<QWidget*>(errorRow_), nothingPage_,
             static_cast<QWidget*>(collapsedRow_), expandedPage_})
        if (w != page)
            w->hide();
    page->show();
}

// Brings the whole card in line with the model. It may run at any time and any number of times,
// since it sets values outright and never builds on what an earlier run left.
void DidYouKnowCard::render()
{
    const Palette& pal = Palette::current();
    using Form = DidYouKnowCardModel::Form;
    const Form form = model_->form.get();
    const auto fact = model_->currentFact();
    // Without a current fact there is no colour to take, so the tint falls back to blue.
    const QColor factColor = fact ? contentQColor(fact->color) : pal.blue;
    // A maximum height of 0 makes the card give up its room in the surrounding layout;
    // QWIDGETSIZE_MAX lifts that limit again for the other forms.
    setMaximumHeight(form == Form::nothing ? 0 : QWIDGETSIZE_MAX);
    setCornerRadius(form == Form::expanded ? 16 : 12);
    setShadow(form == Form::nothing ? 0 : 0.15, form == Form::expanded ? 8 : 6, form == Form::expanded ? 4 : 3);
    switch (form) {
    case Form::loading:
        setTint(pal.blue);
        showPage(loadingPage_);
        break;
    case Form::error:
        setTint(pal.orange);
        showPage(errorRow_);
        break;
    case Form::nothing:
        setTint(Qt::transparent);
        showPage(nothingPage_);
        break;
    // Only the tint is set for these two. Their page is chosen further down, where it also depends
    // on there being a fact to fill it with; without one, the page shown before stays.
    case Form::collapsed:
    case Form::expanded:
        setTint(factColor);
        break;
    }
    const QString counter = model_->counterText();
    if (form == Form::collapsed && fact) {
        collapsedBadge_->set(fact->icon, {withOpacity(factColor, 0.15)}, factColor);
        collapsedTitle_->setText(QStringLiteral(" Did You Know? - ") + fact->title);
        collapsedChevron_->set(QStringLiteral("chevron.up.circle.fill"), {}, factColor);
        collapsedCounter_->setText(counter);
        collapsedRow_->setAccessibleName(QStringLiteral("Did You Know? - ") + fact->title);
        collapsedRow_->setAccessibleDescription(QStringLiteral("Fact %1. Expand").arg(counter));
        showPage(collapsedRow_);
    } else if (form == Form::expanded && fact) {
        expandedBadge_->set(fact->icon, {withOpacity(factColor, 0.15)}, factColor);
        expandedCounter_->setText(counter);
        previous_->setSymbolColor(withOpacity(factColor, 0.7));
        next_->setSymbolColor(factColor);
        // While the text slides, both buttons are off, so a second page turn cannot start from
        // them in the middle of the first. The end of the transition has to reach render() for
        // them to come back on.
        const bool idle = !model_->state->isTransitioning;
        previous_->setEnabled(idle);
        next_->setEnabled(idle);
        // The icon, tint and buttons follow currentFact(), whereas the text and its colour follow
        // displayedFact(). The two are asked for separately, so do not fold them into one; if this
        // one is empty, the texts stay as they are.
        if (const auto shown = model_->displayedFact()) {
            const QColor shownColor = contentQColor(shown->color);
            factTitle_->setText(shown->title);
            QPalette tp = factTitle_->palette();
            tp.setColor(QPalette::WindowText, shownColor);
            factTitle_->setPalette(tp);
            factText_->setText(shown->fact);
            body_->setAccessibleName(shown->title);
            body_->setAccessibleDescription(shown->fact);
        }
        // The body follows the drag and the slide; the model's offset is in pixels.
        const int offset = int(model_->state->textDragOffset);
        // What is added on the left is taken off on the right: an offset of 10 gives margins of 26
        // and 6, which still sum to 32, so the text moves without being wrapped anew.
        bodyLayout_->setContentsMargins(16 + offset, 0, 16 - offset, 12);
        showPage(expandedPage_);
    }
    update();
}

void DidYouKnowCard::showEvent(QShowEvent* event)
{
    CardSurface::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised and
    // restored. They are skipped here and in hideEvent(), so the model's appear and disappear
    // calls follow the application's own showing and hiding.
    if (!event->spontaneous()) {
        // The width goes in first, so it is known to anything that onAppear() starts. It is the
        // window's width, not the card's.
        model_->setSlideWidth(window()->width());
        model_->onAppear();
    }
}

void DidYouKnowCard::hideEvent(QHideEvent* event)
{
    CardSurface::hideEvent(event);
    if (!event->spontaneous())
        model_->onDisappear();
}

void DidYouKnowCard::resizeEvent(QResizeEvent* event)
{
    CardSurface::resizeEvent(event);
    model_->setSlideWidth(window()->width());
}

void DidYouKnowCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Doubles as the mark that a left press is in progress; the move and release handlers do
        // nothing without it.
        pressAt_ = event->position();
        dragging_ = false;
    }
    CardSurface::mousePressEvent(event);
}

void DidYouKnowCard::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_)
        return;
    const QPointF d = event->position() - *pressAt_;
    // Once set, this holds until the release, so moving back towards the start does not turn the
    // drag into a click again. A move of 6 across and 8 down has length 10 and just counts.
    if (!dragging_ && std::hypot(d.x(), d.y()) >= kDragThreshold)
        dragging_ = true;
    // Only the horizontal part moves the text along; the vertical part is first reported at the
    // release, by dragEnded().
    if (dragging_)
        model_->dragChanged(d.x());
}

void DidYouKnowCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressAt_)
        return;
    const QPointF d = event->position() - *pressAt_;
    // Cleared before the model is called, so the gesture is already over when the model's changes
    // come back through render(). The distance has to be computed above, while the point still
    // exists.
    pressAt_.reset();
    if (dragging_) {
        dragging_ = false;
        model_->dragEnded(d.x(), d.y());
        return;
    }
    // The button came up without the threshold being reached, so this was a plain click.
    model_->backgroundTapped();
}

void DidYouKnowCard::wheelEvent(QWheelEvent* event)
{
    // A horizontal touchpad swipe pages like a drag; vertical scrolling is left to the screen.
    const QPointF delta = event->pixelDelta();
    // Drops whatever was added since the last swipe, for instance by wheel events that carry no
    // begin or end phase.
    if (event->phase() == Qt::ScrollBegin)
        swipe_ = {};
    swipe_ += delta;
    if (event->phase() == Qt::ScrollEnd) {
        // The direction is judged on the sum of the swipe, not on its last event. The sign is
        // flipped for the model, so a sum of -120 arrives as a drag of 120, and the vertical part
        // is passed as 0 so that a swipe never counts as a drag down.
        if (std::abs(swipe_.x()) > std::abs(swipe_.y()))
            model_->dragEnded(-swipe_.x(), 0);
        swipe_ = {};
    }
    // Decided for each event by itself. Equal parts count as vertical, and so does a device
    // without pixel deltas, whose 0 and 0 lead to ignore(), which lets the parent scroll.
    if (std::abs(delta.x()) > std::abs(delta.y()))
        event->accept();
    else
        event->ignore();
}

} // namespace voltaro
