#include "app/window_session.h"

#include "app/app_delegate.h"

#include "app/headless_alert_presenter.h"
#include "app/quit_request.h"
#include "app/screens.h"
#include "common/voltaro_logger.h"
#include "ota/firmware_update_badge.h"
#include "platform/runtime/app_context.h"
#include "platform/system/local_notifications.h"
#include "ui/control/model/control_view_model.h"
#include "ui/kit/appearance_portal.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/key_repeat_filter.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/main_window.h"
#include "ui/shell/menu_bar_actions.h"
#include "ui/shell/presentation_host.h"
#include "ui/shell/screen_fit.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/tray_menu.h"
#include "ui/shell/update_status_views.h"
#include "updates/app_updater.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QFileInfo>
#include <QPixmapCache>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace voltaro {

namespace {

// What brings the window back from a terminal: "voltaro --show" where that name starts this very
// program, else the path it was started from (a run from a build has no entry among the
// applications, and the name may find another copy or none).
QString showWindowCommand()
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString found = QStandardPaths::findExecutable(QStringLiteral("voltaro"));
    if (self.isEmpty()
        || (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == QFileInfo(self).canonicalFilePath()))
        return QStringLiteral("voltaro --show");
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    const QString path = plain.match(self).hasMatch() ? self : QLatin1Char('\'') + self + QLatin1Char('\'');
    return path + QStringLiteral(" --show");
}

// Sees the application's quit before Qt closes its windows for it: those closes are the end of
// the run, not a user sending Voltaro to the background.
class QuitWatch : public QObject {
public:
    explicit QuitWatch(bool& quitting)
        : quitting_(quitting)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            quitting_ = true;
        return false;
    }

private:
    bool& quitting_;
};

} // namespace

std::unique_ptr<WindowSession> WindowSession::start(bool show)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    std::unique_ptr<WindowSession> session(new WindowSession());
    QApplication::setQuitOnLastWindowClosed(false); // closing the window leaves the tray and the limits
    session->quitWatch_ = std::make_unique<QuitWatch>(session->quitting_);
    KeyRepeatFilter::install(); // a held key is one press on every control
    KeyboardActions::install();
    DisabledFocus::install(); // a control disabled or hidden while focused keeps the focus near
    FocusNavigation::install();
    registerScreens();

    session->portal_ = std::make_unique<AppearancePortal>(QDBusConnection::sessionBus());
    session->desktopScheme_ = session->portal_->scheme.subscribe(
        [](const std::optional<ColorScheme>& scheme) { Theme::shared().setDesktopScheme(scheme); });
    session->desktopMotion_ = session->portal_->reduceMotion.subscribe(
        [](const std::optional<bool>& reduce) { Motion::shared().setDesktopReduced(reduce); });
    session->portal_->start();

    WindowSession* self = session.get();
    session->buildWindow();
    // Alerts come over the window, which is built again for one while it is released.
    AppContext::current().set<AlertPresenter>(
        std::make_shared<WindowAlertPresenter>([self] { return self->ensureWindow(); }));

    MenuBarActions::Sources sources;
    // The menu's limit picks are edits of the control screen's model, and wait for its own edits.
    sources.isSliderDragging = [] { return ControlViewModel::shared().isSliderDragging(); };
    sources.limitEditPending = [] { return ControlViewModel::shared().limitAtEditStart().has_value(); };
    sources.applyMenuChargeLimit = [](int limit) { ControlViewModel::shared().applyMenuChargeLimit(limit); };
    sources.raiseWindow = [self] {
        self->bringForward();
        return true;
    };
    sources.openWindow = [self] { self->bringForward(); };
    bindUpdaterToMenu(sources, AppUpdater::shared());
    MenuBarActions::shared().setSources(std::move(sources));
    session->restartPanel_ = std::make_unique<RestartPanelHost>(AppUpdater::shared());

    TrayMenu::Actions actions;
    actions.snapshot = [] { return MenuBarActions::shared().snapshot(); };
    actions.setChargeLimit
        = [](int limit, const QString& token) { MenuBarActions::shared().setChargeLimit(limit, token); };
    actions.openDestination = [](const QString& id) { MenuBarActions::shared().openDestination(id); };
    actions.checkForUpdates = [] { MenuBarActions::shared().checkForUpdates(); };
    actions.showReleaseNotes = [] { MenuBarActions::shared().showReleaseNotes(); };
    actions.quit = [] { QuitRequest::quitByUser(); };
    session->tray_ = std::make_unique<TrayIcon>(std::move(actions), [self] { self->bringForward(); });

    if (show)
        self->window_->show();
    else
        self->scheduleRelease(); // a start in the tray keeps no window it does not show
    return session;
}

void WindowSession::buildWindow()
{
    MainWindow::Options options;
    // Hidden or minimised, the window hands over to the application's background wake-ups.
    options.lifecycle.submitBackgroundTasks = [] {
        auto* delegate = AppDelegate::current();
        if (!delegate)
            return false;
        delegate->submitBackgroundProcessingTask();
        delegate->submitBackgroundRefreshTask();
        return true;
    };
    options.quit = [] { QuitRequest::quitByUser(); };
    // Without a tray a closed window leaves nothing on screen: say once where Voltaro went. A quit
    // closes the window too, and then Voltaro goes nowhere.
    options.closed = [this] {
        if (quitting_)
            return;
        tellRunningInBackground();
        scheduleRelease();
    };
    options.state = windowState_;
    window_ = std::make_unique<MainWindow>(std::move(options));
    windowState_ = window_->state();
}

MainWindow* WindowSession::ensureWindow()
{
    if (!window_) {
        buildWindow();
        // Built for an alert, it goes again once that is answered; shown, it stays.
        scheduleRelease();
    }
    return window_.get();
}

void WindowSession::bringForward()
{
    MainWindow* window = ensureWindow();
    release_.cancel();
    window->bringForward();
}

void WindowSession::scheduleRelease()
{
    release_.cancel();
    release_ = MainQueue::after(releaseDelay, [this] { releaseWindow(); });
}

void WindowSession::releaseWindow()
{
    if (!window_ || window_->isVisible())
        return;
    // What the user has open over the window (a popup, a page, a sheet, an alert) keeps it until
    // it is answered.
    PresentationHost* host = window_->host();
    const auto dialogs = window_->findChildren<QDialog*>();
    const bool presenting = host->hasPopup() || host->coverDepth() > 0
        || std::any_of(dialogs.begin(), dialogs.end(), [](QDialog* d) { return !d->isHidden(); });
    if (presenting) {
        scheduleRelease();
        return;
    }
    // Deleted on a later turn: a nested event loop may still run inside one of its widgets.
    QPointer<MainWindow> gone = window_.release();
    QObject::connect(gone.data(), &QObject::destroyed, [] {
        // Screens deleted late go on this turn too; then the memory they held goes back.
        MainQueue::post([] {
            QPixmapCache::clear();
            IconRegistry::releaseCaches();
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        });
    });
    gone->deleteLater();
}

void WindowSession::tellRunningInBackground()
{
    if (toldRunningInBackground_ || (tray_ && tray_->isShown()))
        return;
    toldRunningInBackground_ = true;
    NotificationRequest request;
    request.identifier = runningInBackgroundNotificationIdentifier;
    request.content.title = QStringLiteral("Voltaro keeps running in the background");
    request.content.body = QStringLiteral("It keeps your battery within your limits. Open Voltaro from your "
                                          "applications or run \u201C%1\u201D to show the window again; Quit "
                                          "Voltaro (Ctrl+Q) in the window ends it.")
                               .arg(showWindowCommand());
    request.content.defaultSound = false;
    LocalNotifications::shared().add(request, [](std::optional<QString> error) {
        if (error)
            VoltaroLogger::error(
                QStringLiteral("Could not say that Voltaro keeps running: ") + *error, LogCategory::app);
    });
}

void WindowSession::installHooks(ShellHooks& hooks)
{
    // The session may go before the hooks do.
    hooks.showWindow = [self = this, alive = std::weak_ptr<int>(life_)] {
        if (!alive.expired())
            self->bringForward();
    };
    // The window's tabs take the link (a fleet pairing), also one handed over before they were built.
    hooks.openUrl = [](const QUrl& url) {
        VoltaroLogger::important(QStringLiteral("A voltaro: link was handed over to the window"), LogCategory::app);
        ShellState::shared().storeDeepLink(url);
    };
    // Landscape mode's shape, for the window there is (none once released), inside the screen.
    hooks.resizeWindow = [self = this, alive = std::weak_ptr<int>(life_)](int width, int height) {
        if (alive.expired() || !self->window_)
            return false;
        ScreenFit::resizeInside(self->window_.get(), QSize(width, height));
        return true;
    };
    hooks.showFirmwareUpdate = [](bool automatically) {
        if (auto* presenter = AppContext::current().find<FirmwareUpdatePresenter>())
            presenter->showFirmwareUpdate(automatically);
    };
}

WindowSession::~WindowSession()
{
    life_.reset();
    release_.cancel();
    restartPanel_.reset();
    tray_.reset();
    // Alerts have nowhere to go once the window is gone.
    if (AppContext::current().find<AlertPresenter>())
        AppContext::current().set<AlertPresenter>(std::make_shared<HeadlessAlertPresenter>());
    window_.reset();
    quitWatch_.reset();
    desktopMotion_.reset();
    desktopScheme_.reset();
    portal_.reset();
}

} // namespace voltaro
