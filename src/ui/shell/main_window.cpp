#include "ui/shell/main_window.h"

#include "common/app_preferences.h"
#include "ui/kit/theme.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/main_tab_view.h"
#include "ui/shell/presentation_host.h"
#include "ui/shell/root_view.h"
#include "ui/shell/root_view_model.h"
#include "ui/shell/screen_fit.h"

#include "platform/system/app_state.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// A plain top-level widget is heard as a filler; a reader announces the window only as a frame.
QAccessibleInterface* mainWindowAccessibleFactory(const QString& className, QObject* object)
{
    if (object && object->isWidgetType() && className == QLatin1String("voltaro::MainWindow"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

MainWindow::MainWindow(Options options, QWidget* parent)
    : QWidget(parent)
    , state_(options.state ? std::move(options.state) : std::make_shared<MainWindowState>())
{
    if (!state_->lifecycle)
        state_->lifecycle = std::make_shared<SceneLifecycle>(std::move(options.lifecycle));
    if (!state_->root)
        state_->root = std::make_shared<RootViewModel>();
    static const bool accessible = [] {
        QAccessible::installFactory(mainWindowAccessibleFactory);
        return true;
    }();
    (void)accessible;
    setWindowTitle(QStringLiteral("Voltaro"));
    setAccessibleName(QStringLiteral("Voltaro"));
    setMinimumSize(WindowGeometryMemory::minimumSize.toSize());
    setMaximumSize(WindowGeometryMemory::maximumSize.toSize());
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Where the desktop shows no tray, the window is the one place a user finds to end Voltaro.
    quit_ = new QAction(QStringLiteral("Quit Voltaro"), this);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setShortcutContext(Qt::WindowShortcut);
    quit_->setMenuRole(QAction::QuitRole);
    FocusNavigation::setUsableUnderScopes(quit_);
    connect(quit_, &QAction::triggered, this,
        [quit = std::move(options.quit)] { quit ? quit() : QCoreApplication::quit(); });
    addAction(quit_);
    auto* menuBar = new QMenuBar(this);
    menuBar->setAccessibleName(QStringLiteral("Menu"));
    QMenu* appMenu = menuBar->addMenu(QStringLiteral("&Voltaro"));
    appMenu->addAction(quit_);
    layout->setMenuBar(menuBar);
    closed_ = std::move(options.closed);
    auto* base = new ScopeContainer(); // the control screen's popups cover it
    auto* baseLayout = new QVBoxLayout(base);
    baseLayout->setContentsMargins(0, 0, 0, 0);
    host_ = new PresentationHost(base, this);
    root_ = new RootView(host_, std::move(options.hooks), base, state_->root, state_->tab);
    baseLayout->addWidget(root_);
    layout->addWidget(host_);

    // The stored appearance, and each change of it, applies at once.
    appearance_ = AppPreferencesManager::shared().preferences.subscribe(
        [](const AppPreferences& p) { Theme::shared().setPreference(p.desktopAppearance); });
    geometry_.observeTabSwitches();
    new ScreenFit(this, ScreenFit::Resizes::kept);
    if (options.restoreGeometry)
        restoreWindowGeometry();
    else
        resize(WindowGeometryMemory::defaultSize.toSize());
}

MainWindow::~MainWindow()
{
    if (MainTabView* main = root_->mainView())
        state_->tab = main->model().selectedTab.get();
    appearance_.reset();
}

void MainWindow::restoreWindowGeometry()
{
    std::vector<QRectF> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens.push_back(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.push_back(screen->availableGeometry());
    // Wayland places windows itself; a position we set would be ignored.
    const bool canPosition = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    const auto restore = geometry_.restore(screens, canPosition);
    resize(restore.frame.size().toSize());
    if (restore.positioned)
        move(restore.frame.topLeft().toPoint());
}

void MainWindow::bringForward()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

// The frame's position, as the window is moved to on the next start (the content's would move it
// down by the title bar each time), and the content's size.
void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        geometry_.geometryChanged(QRectF(pos(), size()));
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        geometry_.geometryChanged(QRectF(pos(), size()));
}

namespace {

// The application's state (active, inactive, background) follows the main window: the engine, the
// connection service and the background wake-ups listen to it.
void reportWindowState(const QWidget& window)
{
    if (auto* service = dynamic_cast<WindowAppStateService*>(&AppStateService::shared())) {
        service->setMainWindowFocused(window.isActiveWindow());
        service->setMainWindowVisible(window.isVisible() && !window.isMinimized());
    }
}

} // namespace

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        reportWindowState(*this);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            state_->lifecycle->didBecomeActive();
        else
            state_->lifecycle->willResignActive();
    } else if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized() && !state_->inBackground) {
            state_->inBackground = true;
            state_->lifecycle->didEnterBackground();
        } else if (!isMinimized() && state_->inBackground) {
            state_->inBackground = false;
            state_->lifecycle->willEnterForeground();
        }
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reportWindowState(*this);
    if (event->spontaneous())
        return;
    if (state_->shownBefore && state_->inBackground) {
        state_->inBackground = false;
        state_->lifecycle->willEnterForeground();
    }
    state_->shownBefore = true;
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    reportWindowState(*this);
    if (event->spontaneous() || state_->inBackground)
        return;
    state_->inBackground = true;
    state_->lifecycle->didEnterBackground();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing hides the window; the application keeps the battery in its limits.
    event->accept();
    hide();
    if (closed_)
        closed_();
}

WindowAlertPresenter::WindowAlertPresenter(std::function<MainWindow*()> window)
    : window_(std::move(window))
{
}

bool WindowAlertPresenter::present(const QString& title, const QString& message, const std::vector<Action>& actions)
{
    MainWindow* window = window_ ? window_() : nullptr;
    if (!window)
        return false;
    return window->host()->alert(title, message, actions);
}

void WindowAlertPresenter::withdraw(const QString& title)
{
    // Not through `window_`, which would build a window only to find nothing on it.
    PresentationHost::withdrawAlerts(title);
}

} // namespace voltaro
