/*
 * Supplies the control screen with its popups, notices and summary rows, and renders them in fixed
 * states as screenshots. registerControlPopups() gives ControlParts one factory per part, with
 * cards and popups filed under a string key, and a static flag keeps a second call from
 * registering them again. renderControlPopupScreenshots() mostly bypasses that registry and
 * creates the widgets directly: a block sizes a host widget, fills it, shows it and passes it to
 * the sink. Its first block differs in using a whole ControlScreen, whose state flags call up the
 * popups.
 */
#include "ui/control/popups/control_popups.h"

#include "ui/control/control_parts.h"
#include "ui/control/control_screen.h"
#include "ui/control/control_screen_state.h"
#include "ui/control/debug/engine_debug_panel.h"
#include "ui/control/model/control_view_model.h"
#include "ui/control/notices/notice_cards.h"
#include "ui/control/notices/swipe_dismissible.h"
#include "ui/control/popups/capability_popup.h"
#include "ui/control/popups/control_popup_layer.h"
#include "ui/control/popups/temperature_popup.h"
#include "ui/control/popups/voltage_watcher_popup.h"
#include "ui/control/summaries/summary_cards.h"
#include "ui/kit/screenshot_sink.h"

#include <QVBoxLayout>
#include <memory>

namespace voltaro {

void registerControlPopups()
{
    // Function-local, so the flag lasts for the whole process and is shared by all callers.
    static bool done = false;
    if (done)
        return;
    done = true;
    ControlParts::registerAttachment(
        [](ControlScreenState& state, QWidget* screen) -> QObject* { return new ControlPopupLayer(state, screen); });
    ControlParts::registerSwipeWrapper([](QWidget* content, std::function<void()> onDismiss, QWidget* parent) {
        return new SwipeDismissible(content, std::move(onDismiss), parent);
    });
    // The key is the name under which the card is looked up, so it has to match the caller's
    // spelling exactly. The state argument is unnamed because these cards take only a parent;
    // their data arrives later through setInputs().
    ControlParts::registerCard(QStringLiteral("HardwareLimiterStatus"),
        [](ControlScreenState&, QWidget* parent) -> ControlCard* { return new HardwareLimiterStatusCard(parent); });
    ControlParts::registerCard(QStringLiteral("SchedulerNotificationView"),
        [](ControlScreenState&, QWidget* parent) -> ControlCard* { return new SchedulerNotificationCard(parent); });
    ControlParts::registerCard(QStringLiteral("FleetSummary"),
        [](ControlScreenState&, QWidget* parent) -> ControlCard* { return new FleetSummaryCard(parent); });
    ControlParts::registerCard(QStringLiteral("SchedulerSummary"),
        [](ControlScreenState&, QWidget* parent) -> ControlCard* { return new SchedulerSummaryCard(parent); });
    // Popup keys are spelled like the ControlScreenState flags, such as showTemperaturePopup,
    // which the first screenshot block below sets.
    ControlParts::registerPopup(QStringLiteral("showTemperaturePopup"),
        [](ControlScreenState&, std::function<void()> close, QWidget* parent) -> QWidget* {
            // `close` is moved on into the popup, which runs it when the backdrop is clicked.
            return new TemperaturePopup(std::move(close), parent);
        });
    ControlParts::registerPopup(QStringLiteral("showVoltageWatcherPopup"),
        [](ControlScreenState&, std::function<void()> close, QWidget* parent) -> QWidget* {
            return new VoltageWatcherPopup(std::move(close), parent);
        });
}

namespace {

// A plain background that holds a card the way the control screen does.
std::unique_ptr<QWidget> panel(QSize size)
{
    auto w = std::make_unique<QWidget>();
    w->setAutoFillBackground(true);
    // Sized here, before the caller shows it, so the layout has its final width from the first
    // pass.
    w->resize(size);
    return w;
}

void saveCard(ScreenshotSink& sink, ControlCard* card, const QVariantMap& inputs, QSize size, const QString& name,
    bool swipeable = false)
{
    auto w = panel(size);
    // Constructing the layout on the widget installs it there. Widgets added to it become children
    // of w and are destroyed with it when the function returns.
    auto* layout = new QVBoxLayout(w.get());
    layout->setContentsMargins(20, 20, 20, 20);
    // Inputs go in before the card is laid out and shown, so the picture has the filled card and
    // its final height.
    card->setInputs(inputs);
    // The two arms have different pointer types; casting one to QWidget* gives the conditional a
    // common type. The wrapper gets an empty dismiss callback, as nothing is swiped here.
    layout->addWidget(swipeable ? static_cast<QWidget*>(new SwipeDismissible(card, {})) : card);
    // The stretch takes the spare height, so the card stays at the top at its own height instead
    // of filling the panel.
    layout->addStretch(1);
    w->show();
    sink.save(w.get(), name);
}

} // namespace

void renderControlPopupScreenshots(ScreenshotSink& sink)
{
    const QSize window(760, 620);
    {
        // The layer on the screen itself: two popups stacked, a toast and an error banner over them.
        auto screen = std::make_unique<ControlScreen>(nullptr, [] { return 0.5; });
        // 900 pixels wide, more than the 760 of the single popups, as this picture shows the whole
        // screen behind the layer.
        screen->resize(900, 700);
        screen->show();
        auto& state = screen->state();
        state.showVoltageWatcherPopup = true;
        state.showTemperaturePopup = true;
        state.errorMessage = QStringLiteral("Could not reach the dongle");
        screen->model().presentToast(
            QStringLiteral("PD mode unavailable with this power supply - using Basic 5V mode"));
        // Saved while both flags, the error message and the toast are set; the resets below have
        // to stay after this line.
        sink.save(screen.get(), QStringLiteral("control-popup-layer"));
        state.showVoltageWatcherPopup = false;
        state.showTemperaturePopup = false;
        state.errorMessage = QString();
    }
    {
        auto w = panel(window);
        // Created before w is shown, so it appears together with its parent; a child added to a
        // visible widget stays hidden until shown itself. The empty lambda stands in for closing,
        // which does not happen here.
        auto* popup = new TemperaturePopup([] {}, w.get());
        // No layout manages the popup, so its size is set by hand. This also leads to the
        // resizeEvent() in which DimmedPopup places its card frame.
        popup->setGeometry(w->rect());
        w->show();
        sink.save(w.get(), QStringLiteral("control-temperature-popup"));
    }
    {
        auto w = panel(window);
        auto* popup = new VoltageWatcherPopup([] {}, w.get());
        popup->setGeometry(w->rect());
        w->show();
        sink.save(w.get(), QStringLiteral("control-voltage-watcher-popup"));
    }
    {
        auto w = panel(QSize(760, 700));
        auto* popup = new CapabilityNotSupportedPopup(
            CapabilityPopupContent::Feature::hardwareLimiter, [] {}, w.get());
        popup->setGeometry(w->rect());
        w->show();
        sink.save(w.get(), QStringLiteral("control-capability-popup"));
    }
    {
        // Rendered as a window of its own, without a panel, so the unique_ptr alone owns it.
        auto w = std::make_unique<EngineDebugPanel>([] {});
        w->resize(520, 760);
        w->show();
        sink.save(w.get(), QStringLiteral("control-engine-debug-panel"));
    }
    const QSize row(620, 200);
    // 4800 seconds are 1 hour 20 minutes; the second notice below takes 9000, which is 2 hours 30
    // minutes, with inProgress set.
    saveCard(sink, new SchedulerNotificationCard,
        {{QStringLiteral("seconds"), 4800}, {QStringLiteral("inProgress"), false}}, row,
        QStringLiteral("control-scheduler-notice"), true);
    saveCard(sink, new SchedulerNotificationCard,
        {{QStringLiteral("seconds"), 9000}, {QStringLiteral("inProgress"), true}}, row,
        QStringLiteral("control-scheduler-notice-in-progress"), true);
    // Taller than the 200 pixels of `row`: after the margins of 20 it leaves 300 pixels in height
    // and 580 in width.
    saveCard(sink, new HardwareLimiterStatusCard,
        {{QStringLiteral("text"), QStringLiteral("Limit held by the dongle at 80%")}}, QSize(620, 340),
        QStringLiteral("control-hardware-limiter-status"), true);
    {
        auto w = panel(QSize(620, 160));
        auto* layout = new QVBoxLayout(w.get());
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        // Both rows share one panel, so the picture also shows the spacing of 12 between them.
        layout->addWidget(new FleetSummaryCard);
        layout->addWidget(new SchedulerSummaryCard);
        layout->addStretch(1);
        w->show();
        sink.save(w.get(), QStringLiteral("control-summary-rows"));
        // Too narrow for title and state side by side: the state line goes below and wraps.
        w->resize(300, 200);
        // The same widgets are saved a second time after the resize, so the two pictures differ
        // only in the space given.
        sink.save(w.get(), QStringLiteral("control-summary-rows-narrow"));
    }
}

} // namespace voltaro
