#include "app/screens.h"

#include "app/web_module.h"
#include "ui/control/cards/control_cards.h"
#include "ui/control/control_screen.h"
#include "ui/control/control_screenshots.h"
#include "ui/control/popups/control_popups.h"
#include "ui/firmware/firmware_screens.h"
#include "ui/fleet/fleet_screens.h"
#include "ui/help/help_screens.h"
#include "ui/help/help_view.h"
#include "ui/history/history_screens.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/limiter/limiter_screens.h"
#include "ui/logs/logs_screens.h"
#include "ui/scanner/scanner_screen.h"
#include "ui/scheduler/scheduler_screens.h"
#include "ui/settings/settings_screens.h"
#include "ui/support/support_form_view.h"
#include "ui/support/support_screens.h"

namespace voltaro {

// One line per screen folder: its registration function, declared in that folder.
void registerScreens()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerControlScreen();
    registerFleetScreens();
    WebModule::registerFleetWebView();
    registerSettingsScreens();
    registerControlPopups();
    registerFirmwareScreens();
    registerHistoryScreens();
    registerControlCards();
    registerLimiterScreens();
    registerSchedulerScreens();
    registerScannerScreen();
    registerHelpScreens();
    registerLogsScreens();
    registerSupportScreens();
    // The help screen's "Need Help?" card opens the same support form as the settings screen.
    HelpView::registerSupportForm([](std::function<void()> onDismiss, QWidget* parent) -> QWidget* {
        return new SupportFormView(std::move(onDismiss), nullptr, parent);
    });
}

// One line per screen folder: its screenshot function, declared in that folder.
void renderScreenScreenshots(ScreenshotSink& sink)
{
    renderControlScreenScreenshots(sink);
    renderFleetScreenshots(sink);
    renderSettingsScreenshots(sink);
    renderControlPopupScreenshots(sink);
    renderFirmwareScreenshots(sink);
    renderHistoryScreenshots(sink);
    renderControlCardsScreenshots(sink);
    renderLimiterScreenshots(sink);
    renderSchedulerScreenshots(sink);
    renderScannerScreenshots(sink);
    renderHelpScreenshots(sink);
    renderLogsScreenshots(sink);
    renderSupportScreenshots(sink);
}

} // namespace voltaro
