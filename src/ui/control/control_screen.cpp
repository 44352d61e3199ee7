/*
 * Builds the charging control screen: a header, the quick row and limit slider as a top pair, and
 * a scrolled column of cards. Model changes and dismissals arrive through subscriptions, are
 * merged by scheduleRefresh and end in refresh, which decides the shown cards, picks a composition
 * from the window's size, updates the top pair and places the cards, in that order. The
 * composition and the section order are shared state that the measuring, layout, move and drag
 * code reads. Card actions come back through act, which opens popups by setting flags in the
 * shared screen state or passes the action on.
 */
#include "ui/control/control_screen.h"

#include "common/charging_display_helpers.h"
#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "scheduler/charging_scheduler_engine.h"
#include "ui/control/control_parts.h"
#include "ui/control/control_section_row.h"
#include "ui/control/model/control_view_model.h"
#include "ui/control/slider/charge_limit_slider.h"
#include "ui/control/slider/quick_controls_section.h"
#include "ui/kit/palette.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/theme.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/presentation_host.h"
#include "ui/shell/tab_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

namespace voltaro {

namespace {

// Share of the window's width given to the slider column in landscape. The track size, the
// column's fixed width and the room computed for the cards all derive from it, so they stay in
// step when it changes.
constexpr double kLandscapeSliderFraction = 0.38;
// The landscape frame around the card area: the body's leading inset and the gap after the slider
// column, then the card area's own leading and trailing margins.
constexpr int kLandscapeInset = 12;
constexpr int kLandscapeGap = 12;
constexpr int kLandscapeCardsLeading = 8;
constexpr int kLandscapeCardsTrailing = 18;
constexpr double kCardColumnSpacing = 12;
// The narrowest card column in which the cards' titles and values still read without breaking a
// line in the middle of a short phrase; a card that needs more says so through its minimum width.
constexpr int kMinimumCardColumn = 280;
// A portrait body shorter than this has no room for the top pair above a useful strip of cards:
// the top pair then scrolls with the cards.
constexpr int kShortPortraitBody = 300;
constexpr double kLandscapeQuickScale = 0.78;
// Masks tested with a bitwise and against the device's capability number: 0x4 decides between the
// power popup and an alert, 0x1 is one of the two conditions of the car mode card.
constexpr std::int64_t kCurrentSensorCapability = 0x4;
constexpr std::int64_t kCarHostCapability = 0x1;

} // namespace

// The random source can be passed in, which makes the particle positions repeatable; an empty
// function falls back to Qt's global generator. The order of the body matters: widgets first, then
// the hooks and subscriptions that capture them, then the stored order and a first refresh, and
// the attachments last, when the state they are given has its hooks filled in.
ControlScreen::ControlScreen(QWidget* parent, std::function<double()> random)
    : QWidget(parent)
    , vm_(ControlViewModel::shared())
    , random_(random ? std::move(random) : [] { return QRandomGenerator::global()->generateDouble(); })
    , lastDebugTapTime_(Clock::now())
{
    setObjectName(QStringLiteral("ControlScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The composition follows the size, so the content of one size must not set the minimum of
    // the next: a landscape slider column would otherwise keep a narrower window from forming.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    outer->setSpacing(0);
    header_ = new ScreenHeader(ScreenHeader::control(QStringLiteral("Monitor and manage your device charging")), this);
    // Mouse releases on the header reach this screen's eventFilter, where the taps are counted;
    // the header itself needs no knowledge of the debug panel.
    header_->installEventFilter(this);
    outer->addWidget(header_);
    // The keyboard's way to the engine debug panel, as hidden as the ten taps on the header.
    auto* debug = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), this);
    connect(debug, &QShortcut::activated, this, [this] { state_.showDebugView = true; });

    body_ = new QWidget(this);
    outer->addWidget(body_, 1);
    auto* bodyLayout = new QBoxLayout(QBoxLayout::TopToBottom, body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    topColumn_ = new QWidget(body_);
    topLayout_ = new QVBoxLayout(topColumn_);
    topLayout_->setContentsMargins(2, 4, 2, 0);
    hint_ = new QLabel(QStringLiteral("Drag to adjust charge limit"), topColumn_);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignCenter);
    quick_ = new QuickControlsSection(topColumn_);
    // The buttons change the model, not the slider. The new limit comes back through the change
    // subscription, and updateTopPair then writes it to the quick row and the slider alike.
    quick_->onMinus = [this] { vm_.decreaseChargeLimit(); };
    quick_->onPlus = [this] { vm_.increaseChargeLimit(); };
    slider_ = new ChargeLimitSlider(topColumn_);

    // The slider edits the model's limit live; the model decides when a value is committed.
    ChargeLimitSliderInput& input = slider_->input();
    // The slider holds no limit of its own here: it reads the model's through this function.
    // Writing truncates toward zero, so a drag position of 79.9 sets 79 and reaches 80 only when
    // the thumb is really there.
    input.value = [this] { return static_cast<float>(vm_.chargeLimit.get()); };
    input.setValue = [this](float v) { vm_.setSliderValue(static_cast<std::int64_t>(std::trunc(v))); };
    // The start of an edit hands the model the limit as it stands at that moment, before the drag
    // changes it; the end reports the release. A cancelled edit goes through onEditingCancelled
    // instead.
    input.onEditingChanged = [this](bool began) {
        if (began)
            vm_.socSliderPushed(static_cast<double>(vm_.chargeLimit.get()));
        else
            vm_.sliderReleased();
    };
    input.onValueChanged = [this] { vm_.scheduleLimitCommit(); };
    input.onEditingCancelled = [this] { vm_.cancelSliderEdit(); };

    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("ControlSections"));
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The content follows the viewport's width. With the horizontal bar switched off, a wider
    // content would be cut at the edge with no way to reach it.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both the viewport and the content widget are made transparent, so that the gradient and
    // particles painted by the screen show behind the cards.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    auto* scrolled = new QWidget();
    scrolledLayout_ = new QVBoxLayout(scrolled);
    scrolledLayout_->setContentsMargins(0, 0, 0, 0);
    scrolledLayout_->setSpacing(0);
    cards_ = new QWidget(scrolled);
    cardsLayout_ = new ControlCardsLayout(cards_);
    scrolledLayout_->addWidget(cards_);
    scroll_->setWidget(scrolled);

    // Rows of the top pair (the quick row and the slider move into them in portrait).
    for (SectionType type : {SectionType::quickControls, SectionType::batterySlider})
        rows_[type] = new ControlSectionRow(type, this, topColumn_);
    // The pair and the cards move between these as the window's shape and the user's order
    // change: a reader takes them in the order seen, as Tab does.
    for (QWidget* container : {body_, topColumn_, scrolled, cards_})
        FocusNavigation::readInLayoutOrder(container);

    // Hooks the popup layer and other attachments call back into.
    state_.hooks.loadSectionOrder = [this] {
        // A freshly loaded order has no effect on the layouts until the refresh puts the rows into
        // it.
        order_.load();
        refresh();
    };
    state_.hooks.cancelSectionDrag = [this] { cancelSectionDrag(); };
    state_.hooks.refreshConnectionState = [this] { vm_.refreshConnectionState(); };
    state_.hooks.flushPendingLimitCommit = [this] { vm_.flushPendingLimitCommit(); };
    state_.hooks.presentToast = [this](const QString& message) { vm_.presentToast(message); };

    // The general subscription only asks for a refresh. The three message values that follow are
    // copied straight into the shared state, so a toast or an error does not wait for the cards to
    // be laid out again.
    subscriptions_.push_back(vm_.subscribeToChanges([this] { scheduleRefresh(); }));
    subscriptions_.push_back(vm_.showToast.subscribe([this](bool v) { state_.showToast = v; }));
    subscriptions_.push_back(vm_.toastMessage.subscribe([this](const QString& v) { state_.toastMessage = v; }));
    subscriptions_.push_back(vm_.errorMessage.subscribe([this](const QString& v) { state_.errorMessage = v; }));
    for (Published<bool>* flag : {&state_.dismissedHardwareModeWarning, &state_.dismissedHardwareLimiterStatus,
             &state_.dismissedSchedulerNotification, &state_.deviceJustConnected})
        subscriptions_.push_back(flag->subscribe([this](bool) { scheduleRefresh(); }));

    // The order is loaded before the first refresh, since updateTopPair and relayoutCards place
    // only the types they find in it.
    order_.load();
    refresh();
    ControlParts::attach(state_, this);
}

ControlScreen::~ControlScreen()
{
    // The callbacks capture this and reach into the state and the rows, so they are dropped before
    // the members they use are destroyed.
    subscriptions_.clear();
}

// Looks the type up without inserting. Using the index operator here would add a null entry for a
// card not built yet, and the loops over rows_ use each row without a null check.
ControlSectionRow* ControlScreen::row(SectionType type) const
{
    const auto it = rows_.find(type);
    return it == rows_.end() ? nullptr : it->second;
}

// ---- Measures ----

double ControlScreen::cardMaxWidth() const
{
    // The limit comes in steps of window height: nearly the full width below 700, at most 360
    // below 850, at most 380 from there on. A 400 by 800 window gives min(380, 360) = 360; a 500
    // by 600 one gives 495.
    const double w = width();
    const double h = height();
    if (h < 700)
        return w * 0.99;
    if (h < 850)
        return std::min(w * 0.95, 360.0);
    return std::min(w * 0.9, 380.0);
}

// Gives the track in whole pixels, at least 40 by 30. It reads composition_, so the composition
// has to be chosen before this is called. A portrait window of 400 by 800 takes min(370, 360) =
// 360 for the width and 360 / 1.6 = 225 for the height, which stands if the room below the header
// allows it.
QSize ControlScreen::sliderTrackSize() const
{
    const double w = width();
    const double h = height();
    double track = 0, trackHeight = 0;
    if (isLandscape()) {
        // The track leaves eight percent of the slider column free. Its height wants the 1.6
        // proportion with a floor of 150, but a low window caps it, even below that floor: at a
        // height of 200 the cap is 140 * 0.55 = 77.
        track = w * kLandscapeSliderFraction * 0.92;
        trackHeight = std::min((h - 60) * 0.55, std::max(150.0, track / 1.6));
    } else {
        track = std::min(h < 700 ? w - 4 : w - 30, cardMaxWidth());
        const double floor = h < 700 ? 120 : (h < 850 ? 160 : 200);
        trackHeight = std::max(track / 1.6, floor);
    }
    // The header takes its share of a short window: keep the battery inside what is left (unless
    // the whole body scrolls).
    if (composition_.scrollsWhole)
        return {std::max(40, static_cast<int>(track)), std::max(30, static_cast<int>(trackHeight))};
    // The slider is reckoned to need 1.3 times its track height. With a window 1000 by 400 in
    // landscape and a header of 60, the room is 190: a track of 349 by 187 would need 243, so the
    // height drops to 146 and the width follows the proportion down to 233.
    const double room = std::max(80.0, h - header_->sizeHint().height() - 150);
    if (trackHeight * 1.3 > room) {
        trackHeight = room / 1.3;
        track = std::min(track, trackHeight * 1.6);
    }
    return {std::max(40, static_cast<int>(track)), std::max(30, static_cast<int>(trackHeight))};
}

// ---- Building ----

void ControlScreen::scheduleRefresh()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    // The queued call may outlive the screen, so it holds a weak reference to life_ and gives up,
    // before touching a member, once that has expired.
    MainQueue::post([this, alive = std::weak_ptr<int>(life_)] {
        if (alive.expired())
            return;
        // Cleared before the refresh and before the hidden case returns. Left set, it would block
        // later requests; cleared after the refresh, it would lose a change reported while the
        // refresh runs.
        refreshPending_ = false;
        // Behind another tab nobody sees the cards: the screen catches up when it is shown again.
        if (shownOnce_ && !isVisible()) {
            // Remembered for showEvent, which does the skipped work. Before the first show this
            // branch is not taken, so the screen is kept up to date and is complete when it first
            // appears.
            staleWhileHidden_ = true;
            return;
        }
        refresh();
    });
}

// The order of the steps is a dependency chain. The cards must exist and have their inputs before
// their widths are measured for the composition, the composition decides the slider's size and
// place, and the cards are placed last, by the column count and the section order.
void ControlScreen::refresh()
{
    updateSections();
    applyLayoutMode();
    updateTopPair();
    relayoutCards();
}

// Reports no minimum, so a window can shrink past what the present composition would like and
// resizeEvent can then choose another one.
QSize ControlScreen::minimumSizeHint() const
{
    return {0, 0};
}

// The widest minimum among the cards now in use, but not below the general column minimum. The top
// pair is left out, as it does not sit in a card column. The test is isHidden, not isVisible: a
// row that was not hidden on purpose counts even while the screen itself is not yet on display.
int ControlScreen::cardColumnNeed() const
{
    int need = kMinimumCardColumn;
    for (const auto& [type, row] : rows_)
        if (!Sections::isTopPair(type) && !row->isHidden() && row->card())
            need = std::max(need, row->minimumSizeHint().width());
    return need;
}

// Works out the composition without applying it, which lets eventFilter compare the result with
// the current one. The values are landscape, number of columns, and whether the top pair scrolls
// with the cards. A square window counts as portrait, and so does a wide one whose card area could
// not hold even one column.
ControlScreen::Composition ControlScreen::chooseComposition() const
{
    const int w = width();
    const bool shortBody = height() - header_->sizeHint().height() < kShortPortraitBody;
    if (w <= height())
        return {false, 1, shortBody};
    // What the slider column, the gaps and a scroll bar leave to the cards.
    const int area = w - static_cast<int>(w * kLandscapeSliderFraction) - kLandscapeInset - kLandscapeGap
        - kLandscapeCardsLeading - kLandscapeCardsTrailing - scroll_->verticalScrollBar()->sizeHint().width();
    // With a need of 280, two columns ask for 2 * 280 + 12 = 572. A window 1000 wide leaves about
    // 570 before the scroll bar is taken off, so it gets one column; one 1100 wide leaves about
    // 632 and gets two, if the bar takes no more than 60.
    const int need = cardColumnNeed();
    if (area >= 2 * need + kCardColumnSpacing)
        return {true, 2, false};
    if (area >= need)
        return {true, 1, false};
    return {false, 1, shortBody};
}

// Rebuilds the layouts only when the side-by-side arrangement or the scrolling of the top pair
// changes. A change from one column to two passes through the early return: composition_ already
// carries the new count and relayoutCards acts on it. On the first call applied_ is empty, so the
// layouts are built whatever the composition is.
void ControlScreen::applyLayoutMode()
{
    composition_ = chooseComposition();
    const bool landscape = composition_.landscape;
    if (applied_ && applied_->landscape == landscape && applied_->scrollsWhole == composition_.scrollsWhole)
        return;
    applied_ = composition_;
    // The cast relies on the constructor having given the body a QBoxLayout, the class that can
    // change its direction in place.
    auto* bodyLayout = static_cast<QBoxLayout*>(body_->layout());
    // Taking an item out and deleting it frees the layout's entry, not the widget in it. The
    // widgets live on and are added again below, while old stretches disappear instead of piling
    // up with each switch.
    while (bodyLayout->count())
        delete bodyLayout->takeAt(0);
    while (topLayout_->count())
        delete topLayout_->takeAt(0);
    // The top column may sit here from a composition that scrolled it with the cards; if it does
    // not, the call does nothing.
    scrolledLayout_->removeWidget(topColumn_);
    if (landscape) {
        // The slider column: quick row above the slider, whatever the stored order says.
        bodyLayout->setDirection(QBoxLayout::LeftToRight);
        bodyLayout->setSpacing(kLandscapeGap);
        bodyLayout->setContentsMargins(kLandscapeInset, 2, 0, 0);
        // In landscape the quick row and the slider stand directly in the column. They are taken
        // out of their section rows first, and the emptied rows are hidden.
        for (SectionType type : {SectionType::quickControls, SectionType::batterySlider}) {
            rows_[type]->takeContent();
            rows_[type]->hide();
        }
        hint_->hide();
        topLayout_->addStretch();
        topLayout_->addWidget(quick_, 0, Qt::AlignHCenter);
        topLayout_->addWidget(slider_, 0, Qt::AlignHCenter);
        topLayout_->addStretch();
        topLayout_->setSpacing(2);
        quick_->show();
        slider_->show();
        bodyLayout->addWidget(topColumn_);
        bodyLayout->addWidget(scroll_, 1);
    } else {
        bodyLayout->setDirection(QBoxLayout::TopToBottom);
        bodyLayout->setSpacing(0);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        // Back into the section rows, so that in portrait the pair can be ordered like other
        // sections. The rows themselves are added to the layout by updateTopPair, not here.
        rows_[SectionType::quickControls]->setContent(quick_);
        rows_[SectionType::batterySlider]->setContent(slider_);
        topLayout_->addWidget(hint_);
        hint_->show();
        // When the whole body scrolls, the top column goes in above the cards inside the scroll
        // area; otherwise it stays fixed above that area.
        if (composition_.scrollsWhole)
            scrolledLayout_->insertWidget(0, topColumn_, 0, Qt::AlignHCenter);
        else
            bodyLayout->addWidget(topColumn_, 0, Qt::AlignHCenter);
        bodyLayout->addWidget(scroll_, 1);
    }
    // In portrait this adds the two rows. At this point the layout holds the hint alone, so with
    // both rows in the order the check there starts at 1 - 2 = -1, counts as out of order and
    // appends them.
    updateTopPair();
}

// Brings the pair up to date with the model and the window, in both compositions. It runs on each
// refresh, and again after a move or a drag, so the costlier steps compare first and change the
// widgets only when something differs.
void ControlScreen::updateTopPair()
{
    const bool shortWindow = height() < 700;
    quick_->setChargeLimit(vm_.chargeLimit.get());
    quick_->setNarrow(width() < 400);
    quick_->setScale(isLandscape() ? kLandscapeQuickScale : 1.0);
    slider_->refreshValue();
    slider_->setSocText(batteryLevelText(static_cast<double>(vm_.currentSoC.get())));
    slider_->setDimmed(vm_.isHardwareModeForced.get());
    slider_->setBaseWindowTint(vm_.isSchedulerInBaseEnforcementWindow.get());
    slider_->setTrackSize(sliderTrackSize());
    slider_->input().step = static_cast<float>(vm_.chargeLimitStep());
    // The font and the colour are set only on a real change, because setting them makes the label
    // lay itself out or repaint. The palette test also looks at WA_SetPalette: until the label has
    // a palette of its own, an equal colour is merely inherited and could change with its parent.
    QFont font = hint_->font();
    font.setPixelSize(shortWindow ? 18 : 20);
    font.setWeight(QFont::DemiBold);
    if (font != hint_->font())
        hint_->setFont(font);
    const QColor hintColor = withOpacity(
        Theme::shared().isDark() ? QColor(255, 255, 255) : QColor(0, 0, 0), vm_.isHardwareModeForced.get() ? 0.7 : 1.0);
    if (!hint_->testAttribute(Qt::WA_SetPalette) || hint_->palette().color(QPalette::WindowText) != hintColor) {
        QPalette colors = hint_->palette();
        colors.setColor(QPalette::WindowText, hintColor);
        hint_->setPalette(colors);
    }

    if (isLandscape()) {
        topColumn_->setFixedWidth(static_cast<int>(width() * kLandscapeSliderFraction));
        topColumn_->setMaximumHeight(QWIDGETSIZE_MAX);
        // In landscape the pair is not drawn through its rows, so the section order must not count
        // them as rendered; the portrait branch puts them back.
        order_.rendered.erase(SectionType::quickControls);
        order_.rendered.erase(SectionType::batterySlider);
        return;
    }
    // The fixed width used in landscape sets both bounds. The lower one has to be released here,
    // or the column could not become narrower than it was beside the cards.
    topColumn_->setMinimumWidth(0);
    // Scrolled with the cards, the pair shares the viewport with the scroll bar.
    const int viewport = width() - scroll_->verticalScrollBar()->sizeHint().width();
    topColumn_->setMaximumWidth(composition_.scrollsWhole ? std::min(viewport, static_cast<int>(cardMaxWidth()))
                                                          : static_cast<int>(cardMaxWidth()));
    if (const int spacing = height() < 700 ? 4 : 6; topLayout_->spacing() != spacing)
        topLayout_->setSpacing(spacing);
    // The top pair in the user's order between its two members.
    std::vector<SectionType> pair;
    for (SectionType type : order_.order)
        if (Sections::isTopPair(type))
            pair.push_back(type);
    // Put back in order (last, after the hint) only when they are not in it already: a layout
    // changed for nothing measures every card again.
    const int first = topLayout_->count() - static_cast<int>(pair.size());
    bool inOrder = first >= 0;
    for (std::size_t i = 0; inOrder && i < pair.size(); ++i)
        inOrder = topLayout_->itemAt(first + static_cast<int>(i))->widget() == rows_[pair[i]];
    if (!inOrder) {
        // Both rows are taken out before either is added, so that appending them gives the user's
        // order after the hint.
        for (SectionType type : pair)
            topLayout_->removeWidget(rows_[type]);
        for (SectionType type : pair)
            topLayout_->addWidget(rows_[type]);
    }
    for (SectionType type : pair) {
        rows_[type]->show();
        order_.rendered.insert(type);
    }
}

// A missing service or a service without an engine counts as not running, so the cards that depend
// on the engine stay away until it exists.
bool ControlScreen::engineRunning() const
{
    auto* service = AppContext::current().find<MainEngineService>();
    return service && service->engine && service->engine->controlEngineRunning.get();
}

// True only while the engine is not running and the selected device's settings ask for the sound
// alarm. Without an engine the first settings entry is used; an index outside the list gives
// false, which also covers an empty list.
bool ControlScreen::isSoundAlertModeActive() const
{
    auto* service = AppContext::current().find<MainEngineService>();
    if (service && service->engine && service->engine->controlEngineRunning.get())
        return false;
    const int index = service && service->engine ? service->engine->currentSelectedDevice : 0;
    const auto& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return false;
    return settings[static_cast<std::size_t>(index)].soundAlarmWhenTargetReached;
}

// Tells a real reading from the two placeholders the display text can hold: exactly the ellipsis,
// or a text with "n/a" somewhere in it, such as a value of "n/a" followed by a unit.
bool ControlScreen::hasPowerReading() const
{
    const QString& stat = vm_.statDisplay.get();
    return stat != QStringLiteral("…") && !stat.contains(QLatin1String("n/a"));
}

// The rule for whether a section belongs on screen now, before asking whether a card can be made
// for it. Warnings and notices combine a condition in the model with the user's dismissal, which
// is why the constructor also subscribes to the dismissal flags.
bool ControlScreen::sectionShown(SectionType type) const
{
    const ControlViewModel& vm = vm_;
    switch (type) {
    case SectionType::quickControls:
    case SectionType::batterySlider:
        return !isLandscape();
    case SectionType::hardwareModeWarning:
        return vm.isHardwareModeForced.get() && !state_.dismissedHardwareModeWarning.get();
    case SectionType::hardwareLimiterStatus:
        return !vm.hardwareLimiterText.get().isEmpty() && !state_.dismissedHardwareLimiterStatus.get();
    case SectionType::schedulerResumeSection:
        // The dismissal is stored as the binding it was made for, not as a flag: a later,
        // different binding brings the card back without a reset.
        return vm.showSchedulerResumeSection.get() && !vm.isReconnecting.get() && !vm.handshakePending.get()
            && vm.schedulerResumeBinding.get() && vm.dismissedSchedulerResume.get() != vm.schedulerResumeBinding.get();
    case SectionType::schedulerNotification: {
        const auto& notice = vm.schedulerNotice.get();
        const auto level = vm.currentSoC.get();
        // The notice needs a plausible level below its target: with a topup of 80 it shows at 79
        // and goes at 80, and a level of -1 or 101 does not show it.
        return notice && !state_.dismissedSchedulerNotification.get() && !vm.isReconnecting.get()
            && !vm.handshakePending.get() && level >= 0 && level <= 100 && level < notice->topup;
    }
    case SectionType::chargingStatus:
        return !vm.chargingStatusText.get().isEmpty();
    case SectionType::statusCards:
        return true;
    case SectionType::adBannerOrChargeDrop:
        return !GlobalVoltaroState::shared().manualSwitchModeEnabled.get();
    case SectionType::carMode:
        return engineRunning() && deviceHasCapability(kCarHostCapability);
    case SectionType::manualSwitch:
        return engineRunning();
    case SectionType::voltaroCloud:
    case SectionType::schedulerSummary:
    case SectionType::didYouKnow:
        return true;
    }
    // The switch has no default, so a compiler that checks enum switches can point out a new type;
    // a value not listed is not shown.
    return false;
}

// The name is what createCard builds from, and updateSections compares it with the name the row
// holds. A name that changes while the section stays the same therefore replaces the card. The top
// pair returns an empty name, as it has no card.
QString ControlScreen::cardName(SectionType type) const
{
    switch (type) {
    case SectionType::quickControls:
    case SectionType::batterySlider:
        return {};
    case SectionType::hardwareModeWarning:
        return QStringLiteral("HardwareModeWarning");
    case SectionType::hardwareLimiterStatus:
        return QStringLiteral("HardwareLimiterStatus");
    case SectionType::schedulerResumeSection:
        return QStringLiteral("SchedulerResumeSection");
    case SectionType::schedulerNotification:
        return QStringLiteral("SchedulerNotificationView");
    case SectionType::chargingStatus:
        return QStringLiteral("ChargingStatusView");
    case SectionType::statusCards:
        return QStringLiteral("CompactStatusCardsSection");
    case SectionType::adBannerOrChargeDrop:
        // One section with two possible cards: sound alert mode puts the banner where the charge
        // drop card would be, in the same place in the user's order.
        return isSoundAlertModeActive() ? QStringLiteral("PromoBannerView")
                                        : QStringLiteral("AllowedChargeDropSection");
    case SectionType::carMode:
        return QStringLiteral("CarModeSection");
    case SectionType::manualSwitch:
        return QStringLiteral("ManualSwitchSection");
    case SectionType::voltaroCloud:
        return QStringLiteral("FleetSummary");
    case SectionType::schedulerSummary:
        return QStringLiteral("SchedulerSummary");
    case SectionType::didYouKnow:
        return QStringLiteral("DidYouKnowCard");
    }
    return {};
}

// Collects a fresh snapshot of what a card displays, so cards need no subscriptions to the model
// for these values. The window size goes to all of them; types without a case of their own get
// nothing more.
QVariantMap ControlScreen::cardInputs(SectionType type) const
{
    QVariantMap inputs {{QStringLiteral("screenWidth"), width()}, {QStringLiteral("screenHeight"), height()}};
    const ControlViewModel& vm = vm_;
    switch (type) {
    case SectionType::hardwareLimiterStatus:
        inputs.insert(QStringLiteral("text"), vm.hardwareLimiterText.get());
        break;
    case SectionType::schedulerNotification:
        // Without a notice the two keys are left out of the map, not sent as zero and false.
        if (const auto& notice = vm.schedulerNotice.get()) {
            inputs.insert(QStringLiteral("seconds"), static_cast<qlonglong>(notice->seconds));
            inputs.insert(QStringLiteral("inProgress"), notice->inProgress);
        }
        break;
    case SectionType::chargingStatus:
        inputs.insert(QStringLiteral("text"), vm.chargingStatusText.get());
        break;
    case SectionType::statusCards:
        inputs.insert(QStringLiteral("temperatureState"), vm.temperatureState.get());
        inputs.insert(QStringLiteral("statDisplay"), vm.statDisplay.get());
        inputs.insert(QStringLiteral("voltsDisplay"), vm.voltsDisplay.get());
        inputs.insert(QStringLiteral("ampsDisplay"), vm.ampsDisplay.get());
        inputs.insert(QStringLiteral("pdModeDescription"), vm.pdModeDescription.get());
        inputs.insert(QStringLiteral("connectionStatus"), vm.connectionStatus.get());
        inputs.insert(QStringLiteral("connectionSubtitle"), vm.connectionSubtitle.get());
        // Despite its key, this value says whether a power reading is available, not that charging
        // was detected in some other way.
        inputs.insert(QStringLiteral("isCharging"), hasPowerReading());
        break;
    case SectionType::adBannerOrChargeDrop:
        inputs.insert(QStringLiteral("allowedChargeDropPercentage"),
            static_cast<qlonglong>(vm.allowedChargeDropPercentage.get()));
        break;
    default:
        break;
    }
    return inputs;
}

// Cards are built the first time their section is shown. When a section goes away its row is
// merely hidden, so the card is reused on return unless its name has changed. The rendered set is
// kept equal to what really has a card on display.
void ControlScreen::updateSections()
{
    for (SectionType type : Sections::allCases) {
        if (Sections::isTopPair(type))
            continue;
        const bool shown = sectionShown(type);
        const QString name = cardName(type);
        ControlSectionRow* row = this->row(type);
        if (shown && !name.isEmpty() && (!row || row->cardName() != name)) {
            ControlCard* card = ControlParts::createCard(name, state_, nullptr);
            // No card could be made for this name: a card left from another name must not stay in
            // its place, and the section then counts as not rendered.
            if (!card) {
                if (row)
                    row->clearCard();
            } else {
                if (!row) {
                    // The local pointer is updated along with the map, because the visibility and
                    // the inputs are set through it further down in this same pass.
                    row = new ControlSectionRow(type, this, cards_);
                    // Layout requests of the row reach eventFilter, which checks whether the card
                    // still fits the composition. The rows of the top pair are not watched.
                    row->installEventFilter(this);
                    rows_[type] = row;
                }
                card->act = [this, type](const QString& action) { act(type, action); };
                // Left empty for sections the user cannot dismiss. The three flags set below cause
                // a refresh through their subscriptions, and that refresh hides the row.
                std::function<void()> dismiss;
                if (type == SectionType::hardwareModeWarning)
                    dismiss = [this] { state_.dismissedHardwareModeWarning = true; };
                else if (type == SectionType::hardwareLimiterStatus)
                    dismiss = [this] { state_.dismissedHardwareLimiterStatus = true; };
                else if (type == SectionType::schedulerNotification)
                    dismiss = [this] { state_.dismissedSchedulerNotification = true; };
                else if (type == SectionType::schedulerResumeSection)
                    dismiss = [this] {
                        // The binding is read when the button is pressed, not when the card is
                        // built, since the card outlives changes of the binding.
                        if (const auto& binding = vm_.schedulerResumeBinding.get())
                            vm_.dismissSchedulerResume(*binding);
                    };
                row->setCard(name, card, dismiss);
            }
        }
        // Being wanted is not enough: without a card the row stays hidden and the type is taken
        // out of the rendered set.
        const bool rendered = shown && row && row->card();
        if (row) {
            row->setVisible(rendered);
            if (rendered)
                row->card()->setInputs(cardInputs(type));
        }
        if (rendered)
            order_.rendered.insert(type);
        else
            order_.rendered.erase(type);
    }
}

// Places the cards by the user's order and the composition chosen last. In portrait and in one
// landscape column the order is followed as it is; in two columns leftColumnSections splits it,
// and the did-you-know card goes below as a footer.
void ControlScreen::relayoutCards()
{
    const bool landscape = isLandscape();
    const bool shortWindow = height() < 700;
    std::vector<SectionType> group;
    for (SectionType type : order_.order)
        if (!Sections::isTopPair(type))
            group.push_back(type);
    ControlCardsGeometry rules;
    // The stretch is meant for the charge drop card alone. Sound alert mode puts the banner in
    // that section, and manual switch mode hides it, so neither may claim the spare height.
    const bool stretchAllowed
        = !GlobalVoltaroState::shared().manualSwitchModeEnabled.get() && !isSoundAlertModeActive();
    std::vector<SectionType> columnList, footers;
    const bool twoColumns = landscape && composition_.columns == 2;
    if (twoColumns) {
        rules = {2, shortWindow ? 6.0 : 8.0, 0, kCardColumnSpacing};
        for (SectionType type : group)
            (type == SectionType::didYouKnow ? footers : columnList).push_back(type);
    } else if (landscape) {
        // One column beside the slider: the did-you-know card keeps its place in the order.
        rules = {1, shortWindow ? 6.0 : 8.0, 0, kCardColumnSpacing};
        columnList = group;
    } else {
        const double spacing = shortWindow ? 10 : 14;
        const double bottomInset = shortWindow ? 10 : 15;
        // The stretch card fills the visible column, unless the top pair scrolls above it.
        const double fill = composition_.scrollsWhole ? 0 : scroll_->viewport()->height() - spacing - bottomInset;
        rules = {1, spacing, fill, 12};
        columnList = group;
    }
    // Called on every refresh of the model (once a second while the window shows): the same cards
    // in the same places are left as they are, so that a quiet screen costs no layout pass.
    bool changed = cardsLayout_->setGeometryRules(rules);
    const auto left = leftColumnSections(columnList, twoColumns);
    ControlCardsLayout::Cards cards;
    // The cards in the order seen, the left column's before the right one's: each column keeps its
    // own order, so the frames are the same.
    for (const int column : {0, 1})
        for (SectionType type : columnList) {
            // A section not shown so far has no row and is passed over. One that is only hidden
            // still has its row, which is handed to the layout in its place.
            ControlSectionRow* row = this->row(type);
            if (row && (left.count(type) ? 0 : 1) == column)
                cards.push_back({row, {column, type == SectionType::adBannerOrChargeDrop && stretchAllowed}});
        }
    for (SectionType type : footers)
        if (ControlSectionRow* row = this->row(type))
            cards.push_back({row, {std::nullopt, false}});
    // The call stands before the "or" on purpose: the other way round, changed rules would
    // short-circuit it and the new cards would not be set.
    changed = cardsLayout_->setCards(cards) || changed;
    // A phone-like column keeps its width limit; the wide area spreads.
    const int margin = landscape ? kLandscapeCardsLeading
                                 : std::max(2, static_cast<int>((scroll_->viewport()->width() - cardMaxWidth()) / 2));
    // In portrait the spare width is split evenly: a viewport of 500 and a card limit of 360 leave
    // 70 on either side, and at least 2 remain when the cards take it all.
    const QMargins margins(landscape ? kLandscapeCardsLeading : margin, landscape ? 6 : 0,
        landscape ? kLandscapeCardsTrailing : margin, landscape ? 6 : (shortWindow ? 10 : 15));
    if (margins != cardsLayout_->contentsMargins()) {
        cardsLayout_->setContentsMargins(margins);
        changed = true;
    }
    // Tells the layouts above that the size of the card area may differ, so that the scroll range
    // follows.
    if (changed)
        cards_->updateGeometry();
}

// ---- Actions of the cards ----

void ControlScreen::act(SectionType type, const QString& action)
{
    if (action == QLatin1String("onShowTemperaturePopup"))
        state_.showTemperaturePopup = true;
    else if (action == QLatin1String("onShowPowerPopup"))
        requestPowerPopup();
    else if (action == QLatin1String("onShowBluetoothPopup"))
        state_.showBluetoothPopup = true;
    else if (action == QLatin1String("onShowSoundAlarmPopup"))
        state_.showSoundAlarmPopup = true;
    else if (action == QLatin1String("onShowPopup") && type == SectionType::manualSwitch)
        state_.showManualSwitchPopup = true;
    else if (action == QLatin1String("onResume") && type == SectionType::schedulerResumeSection)
        resumeSchedule(vm_.schedulerResumeBinding.get());
    else if (action == QLatin1String("onTap") && type == SectionType::schedulerNotification)
        handleSchedulerNoticeTap();
    else if (action == QLatin1String("onTap") && type == SectionType::chargingStatus)
        resumeSchedule(vm_.schedulerPending.get() ? vm_.schedulerResumeBinding.get() : std::nullopt);
    else
        ControlParts::runAction(action, this);
}

// Opens the power popup only if the device reports the 0x4 bit: capabilities of 6 include it, 3 do
// not. Otherwise an alert explains why, provided that a presentation host is found for this
// widget; without one only the console lines remain.
void ControlScreen::requestPowerPopup()
{
    const std::int64_t capabilities = deviceCapabilities();
    const bool sensing = (capabilities & kCurrentSensorCapability) != 0;
    consoleLine(QStringLiteral("ControlViewUI: Power popup clicked"));
    consoleLine(QStringLiteral("ControlViewUI: checkCapability(CAPA_CURRENT_SENSOR): ")
        + (sensing ? QStringLiteral("true") : QStringLiteral("false")));
    consoleLine(QStringLiteral("ControlViewUI: capabilities: %1").arg(capabilities));
    consoleLine(QStringLiteral("ControlViewUI: CAPA_CURRENT_SENSOR: %1").arg(kCurrentSensorCapability));
    if (sensing) {
        consoleLine(QStringLiteral("ControlViewUI: Opening power popup"));
        state_.showPowerPopup = true;
        return;
    }
    consoleLine(QStringLiteral("ControlViewUI: Power popup not supported - capability check failed"));
    if (auto* host = PresentationHost::of(this))
        host->alert(QStringLiteral("Power Monitoring"),
            QStringLiteral("This feature requires a Voltaro device with current sensing capability."),
            {{QStringLiteral("OK"), false, {}}});
}

// Taps are ignored while the device counts as just connected. The switch of tab is requested by a
// notification, so this screen needs no reference to the shell.
void ControlScreen::handleSchedulerNoticeTap()
{
    if (state_.deviceJustConnected.get())
        return;
    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, 4}});
}

// Accepts an empty binding so that callers can pass the model's value unchecked; with no binding
// or no scheduler engine the tap has no effect.
void ControlScreen::resumeSchedule(const std::optional<SchedulerResumeBinding>& binding)
{
    if (!binding)
        return;
    if (const auto scheduler = ChargingSchedulerEngine::shared())
        scheduler->resumeSchedule(*binding);
}

// ---- Order, moves and drags ----

bool ControlScreen::moveSection(SectionType type, int offset)
{
    // In two columns a move goes to the next place as seen: down or up its column, from the foot of
    // the left one to the head of the right one.
    ControlSectionOrder::LeftColumn columns;
    if (isLandscape() && composition_.columns == 2)
        columns = [](const std::vector<SectionType>& cards) { return leftColumnSections(cards, true); };
    // A refused move leaves the layouts alone and is reported to the caller. The column function
    // is empty outside two columns, where the next place seen is simply the next one in the order.
    if (!order_.moveSection(type, offset, columns))
        return false;
    updateTopPair();
    relayoutCards();
    return true;
}

// Measures the rows and the scroll viewport in the coordinates of the top-level window, the same
// ones the drag points use, so they can be compared directly. A row that is not visible leaves its
// earlier entry untouched.
void ControlScreen::recordFrames()
{
    QWidget* top = window();
    for (const auto& [type, row] : rows_)
        if (row->isVisible())
            order_.frames[type] = QRectF(row->mapTo(top, QPoint(0, 0)), QSizeF(row->size()));
    order_.viewport = QRectF(scroll_->viewport()->mapTo(top, QPoint(0, 0)), QSizeF(scroll_->viewport()->size()));
}

void ControlScreen::updateSectionDrag(SectionType type, QPointF windowPoint)
{
    // The rows may have moved since the last step, by scrolling or by a reorder in this very drag,
    // so the frames are measured anew before the point is judged against them.
    recordFrames();
    // A copy, not a reference: updateDrag changes the order in place, and a reference would
    // compare it with itself. Most steps of a drag move nothing and then cost no layout.
    const auto before = order_.order;
    order_.updateDrag(type, windowPoint);
    if (order_.order != before) {
        updateTopPair();
        relayoutCards();
    }
    // The lifted look goes to the row the drag started from, and is taken off the others, also
    // when updateDrag leaves no drag active.
    for (const auto& [kind, row] : rows_)
        row->setLifted(order_.drag && order_.drag->source == kind);
}

// Finishes at the release point, with frames measured anew for the same reason as during the drag.
// The layouts are brought up to date without a comparison, since the end of a drag happens once.
void ControlScreen::endSectionDrag(SectionType type, QPointF windowPoint)
{
    recordFrames();
    order_.endDrag(type, windowPoint);
    for (const auto& [kind, row] : rows_)
        row->setLifted(false);
    updateTopPair();
    relayoutCards();
}

void ControlScreen::cancelSectionDrag()
{
    // This is also called through a hook by parts that do not know whether a drag is under way;
    // without one there is nothing to restore.
    if (!order_.drag)
        return;
    order_.cancelDrag();
    for (const auto& [kind, row] : rows_)
        row->setLifted(false);
    updateTopPair();
    relayoutCards();
}

// ---- Header, background, appear and disappear ----

void ControlScreen::handleHeaderTap()
{
    const Date now = Clock::now();
    if (now.timeIntervalSince(lastDebugTapTime_) > 10)
        debugTapCount_ = 0;
    ++debugTapCount_;
    lastDebugTapTime_ = now;
    if (debugTapCount_ >= 10) {
        debugTapCount_ = 0;
        state_.showDebugView = true;
    }
}

// Watches without consuming: both checks end in the base class, so the header and the rows still
// get their events. The composition is asked for again through scheduleRefresh, because rebuilding
// the layouts directly would happen in the middle of a row's own layout event.
bool ControlScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        handleHeaderTap();
    // A card that comes to need more room than its column gives (a fact loaded, a longer state)
    // asks for the composition again; one that fits changes nothing.
    if (event->type() == QEvent::LayoutRequest && qobject_cast<ControlSectionRow*>(watched)
        && chooseComposition() != composition_)
        scheduleRefresh();
    return QWidget::eventFilter(watched, event);
}

// Picks four particles as offsets from the centre, with a diameter from 6 to 10, up to 150 to
// either side and up to 300 up or down. A source that gives 0.5 each time puts them all at the
// centre with a size of 8. The numbers are drawn as size, x, y, which matters to a scripted
// source.
void ControlScreen::placeParticles()
{
    particles_.clear();
    for (int i = 0; i < 4; ++i) {
        const double size = 6 + 4 * random_();
        const double x = -150 + 300 * random_();
        const double y = -300 + 600 * random_();
        particles_.emplace_back(QPointF(x, y), size);
    }
}

void ControlScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = Palette::current();
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, withOpacity(palette.green, 0.1));
    gradient.setColorAt(0.5, withOpacity(palette.cyan, 0.05));
    gradient.setColorAt(1, Qt::transparent);
    // The opaque background goes first; the gradient is nearly transparent and only tints it.
    p.fillRect(rect(), palette.background);
    p.fillRect(rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(palette.green, 0.08));
    const QPointF centre = QRectF(rect()).center();
    // Draws the stored particles, so a repaint leaves them where they are; they change place on a
    // resize or a show. The stored size is a diameter, hence the halves.
    for (const auto& [offset, size] : particles_)
        p.drawEllipse(centre + offset, size / 2, size / 2);
}

// Refreshes at once instead of queuing, so that the composition fits the new size before the next
// paint and no frame shows the old arrangement.
void ControlScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeParticles();
    refresh();
}

void ControlScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // From here on scheduleRefresh may skip its work while the screen is hidden, because this
    // handler makes up for it.
    shownOnce_ = true;
    placeParticles();
    // Reads and clears the flag in one step: the missed refresh is done once, and showing the
    // screen again without changes costs none.
    if (std::exchange(staleWhileHidden_, false))
        refresh();
}

// Registers a factory, so the screen is built when the tab's page is asked for. No random source
// is passed, which selects the global generator.
void registerControlScreen()
{
    TabPages::registerScreen(TabTag::control, [](QWidget* parent) { return new ControlScreen(parent); });
}

} // namespace voltaro
