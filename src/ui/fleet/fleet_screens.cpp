/*
 * Connects the fleet widgets to the main view and renders their pictures. registerFleetScreens()
 * only stores functions in the shared presenters; a widget is built when one of them is called, so
 * registration has to come before the first use. renderFleetScreenshots() builds the widgets
 * directly and gives the dashboard made-up session hooks, so its failure and loading states appear
 * without a real session.
 */
#include "ui/fleet/fleet_screens.h"

#include "fleet/fleet_session.h"
#include "fleet/fleet_summary.h"
#include "ui/fleet/fleet_dashboard_view.h"
#include "ui/fleet/fleet_pairing_view.h"
#include "ui/fleet/fleet_promo_banner.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/shell/fleet_presenters.h"
#include "ui/shell/main_tab_model.h"
#include "ui/shell/presentation_host.h"

#include <QDialog>
#include <QPointer>

namespace voltaro {

void registerFleetScreens()
{
    auto& presenters = FleetPresenters::shared();
    presenters.promoBanner = [](std::function<void()> onSetUp, QWidget* parent) -> QWidget* {
        // persistent is false, so this banner shows the promotion or nothing, never the status
        // card.
        return new FleetPromoBanner(MainTabModel::promotionMessage(), std::move(onSetUp), false, true, parent);
    };
    presenters.presentPairing = [](PresentationHost& host, std::function<void()> onClosed) {
        auto* view = new FleetPairingView();
        QDialog* dialog = host.showSheet(view, QStringLiteral("Voltaro Fleet"), std::move(onClosed));
        dialog->resize(view->sizeHint());
    };
    presenters.presentDashboard = [](PresentationHost& host, std::function<void()> onSetUp,
                                      std::function<void(const QUrl&)> onPairLink, std::function<void()> onClosed) {
        // The link callback needs the dialog, but the dialog is made from the view that holds the
        // callback. The shared pointer is therefore captured empty and filled from showSheet()
        // below; the QPointer in it turns null when the dialog is destroyed.
        auto dialog = std::make_shared<QPointer<QDialog>>();
        auto* view
            = new FleetDashboardView(std::move(onSetUp), [dialog, onPairLink = std::move(onPairLink)](const QUrl& url) {
                  // The sheet closes first; the link is handled once it is gone.
                  if (*dialog)
                      (*dialog)->close();
                  if (onPairLink)
                      onPairLink(url);
              });
        *dialog = host.showSheet(view, QStringLiteral("Voltaro Fleet"), std::move(onClosed));
        (*dialog)->setMinimumSize(960, 640);
        (*dialog)->resize(1120, 760);
    };
}

void renderFleetScreenshots(ScreenshotSink& sink)
{
    {
        FleetPairingView pairing;
        pairing.resize(520, 620);
        sink.save(&pairing, QStringLiteral("fleet-pairing"));
        // Takes the same path through the model as typing. The text is visible only while the
        // device is not linked, as the linked section has no code field.
        pairing.model().setManualCode(QStringLiteral("abcd"));
        sink.save(&pairing, QStringLiteral("fleet-pairing-typed"));
    }
    {
        FleetPromoBanner banner(MainTabModel::promotionMessage(), {}, false, true);
        banner.resize(760, 140);
        sink.save(&banner, QStringLiteral("fleet-promo-banner"));
    }
    {
        FleetDashboardModel::Hooks hooks;
        // Answers at once with a failure and no session, which brings up the error text.
        hooks.createSession = [](auto, auto done) {
            done(FleetSession::SessionOutcome {std::nullopt,
                FleetSession::Failure {FleetSession::Failure::Kind::unreachable,
                    QStringLiteral("Could not reach Voltaro Fleet. Check the connection and try again.")}});
        };
        FleetDashboardView failed({}, {}, hooks);
        failed.resize(960, 640);
        failed.show();
        sink.save(&failed, QStringLiteral("fleet-dashboard-failure"));
        FleetDashboardModel::Hooks waiting;
        // Never calls back, so the request stays pending while the picture is taken.
        waiting.createSession = [](auto, auto) {};
        FleetDashboardView loading({}, {}, waiting);
        loading.resize(960, 640);
        loading.show();
        sink.save(&loading, QStringLiteral("fleet-dashboard-loading"));
    }
}

} // namespace voltaro
