/*
 * Hooks the history screens into the control screen by name and renders sample pictures of them.
 * registerHistoryScreens() hands ControlParts a popup factory, an attachment and an action, whose
 * lambdas build their objects when called. renderHistoryScreenshots() shows each widget from a
 * local variable, saves it to the sink and lets it go at the end of its block.
 */
#include "ui/history/history_screens.h"

#include "common/notification_names.h"
#include "history/charge_event_store.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"
#include "ui/control/control_parts.h"
#include "ui/history/charge_history_sheet.h"
#include "ui/history/line_chart_view.h"
#include "ui/history/power_popup_overlay.h"
#include "ui/history/power_popup_services.h"
#include "ui/history/power_view_popup.h"
#include "ui/kit/screenshot_sink.h"

#include <QObject>

namespace voltaro {

namespace {

// Lives with the control screen: "Open Settings" of its power popup shows the settings tab.
class SettingsTabOpener : public QObject {
public:
    // Turns one notice into another: "openSettingsTab" comes in, a switch to tab index 3 goes out.
    // The screen owns the opener as its QObject parent, so the two end together.
    explicit SettingsTabOpener(QObject* parent)
        : QObject(parent)
        , token_(NotificationCenter::shared().addObserver(QStringLiteral("openSettingsTab"), [](const Notification&) {
            NotificationCenter::shared().post(
                Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, 3}});
        }))
    {
    }

private:
    ObserverToken token_;
};

} // namespace

void registerHistoryScreens()
{
    ControlParts::registerPopup(
        QStringLiteral("showPowerPopup"), [](ControlScreenState&, std::function<void()> close, QWidget* parent) {
            auto model = std::make_unique<PowerViewPopupModel>(std::make_shared<AppPowerPopupServices>());
            // Copied here before the overlay call moves `close` away; the other way round the
            // model would get an emptied function.
            model->close = close;
            return new PowerPopupOverlay(std::move(model), std::move(close), parent);
        });
    ControlParts::registerAttachment(
        [](ControlScreenState&, QWidget* screen) -> QObject* { return new SettingsTabOpener(screen); });
    // The charging status card's tap when no schedule waits.
    ControlParts::registerAction(
        QStringLiteral("onShowChargeHistory"), [](QWidget* screen) { showChargeHistory(screen); });
}

void renderHistoryScreenshots(ScreenshotSink& sink)
{
    {
        // Has no dialog around it, so `dismiss` does nothing and fitWindow() leaves the size set
        // here alone.
        ChargeHistorySheet sheet(std::make_unique<ChargeHistoryModel>(ChargeEventStore::shared()));
        sheet.resize(ChargeHistoryModel::kSheetWidth, 640);
        sheet.show();
        // Comes after show(), whose show event refreshes the model; before that there might be no
        // session to open. With an empty log the picture shows the empty texts.
        if (!sheet.model().sessions().empty())
            sheet.model().toggle(sheet.model().sessions().front());
        sink.save(&sheet, QStringLiteral("charge-history"));
    }
    {
        auto model = std::make_unique<PowerViewPopupModel>(std::make_shared<AppPowerPopupServices>());
        PowerViewPopup popup(std::move(model));
        popup.resize(420, popup.sizeHint().height());
        popup.show();
        sink.save(&popup, QStringLiteral("power-popup"));
    }
    {
        // Over a wide, low window: the profile beside the values.
        auto model = std::make_unique<PowerViewPopupModel>(std::make_shared<AppPowerPopupServices>());
        // Nothing has to be closed here, so the overlay gets an empty function.
        PowerPopupOverlay overlay(std::move(model), [] {});
        overlay.resize(1000, 640);
        overlay.show();
        sink.save(&overlay, QStringLiteral("power-popup-landscape"));
    }
    {
        // The popup's chart at its own size, with a charging session drawn.
        LineChartView chart;
        chart.resize(372, 160);
        std::vector<QPointF> entries;
        // Gives 31 points with a falling line and a small sawtooth: 53 at minute 0, 53.3 at minute
        // 6, 49.85 at minute 9 and 21.5 at minute 90.
        for (int minute = 0; minute <= 90; minute += 3)
            entries.emplace_back(minute, 53.0 - minute * 0.35 + (minute % 9) * 0.4);
        chart.setEntries(entries, PowerChart::axisLabel(PowerChartSeries::power), false, false);
        chart.show();
        sink.save(&chart, QStringLiteral("power-popup-chart"));
    }
}

} // namespace voltaro
