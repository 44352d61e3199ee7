/*
 * Connects the application's update state to the tray menu and to a small restart window. The menu
 * gets callbacks that read the updater at the moment they are called, while the window receives
 * panel values through a subscription and redraws itself from them. The window's buttons only tell
 * the updater what was chosen; showing and hiding come back through the panel. The host creates
 * the window when the updater reports itself available and has a driver.
 */
#include "ui/shell/update_status_views.h"

#include "updates/app_updater.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace voltaro {

void bindUpdaterToMenu(MenuBarActions::Sources& sources, AppUpdater& updater)
{
    // The lambdas copy this pointer, so they outlast the call, but the updater must live as long
    // as `sources` and its copies are used.
    AppUpdater* u = &updater;
    sources.updaterAvailable = [u] { return u->isAvailable.get(); };
    sources.updaterRestarting = [u] { return u->phase.get() == QLatin1String("restarting"); };
    sources.updaterMenuTitle = [u] { return u->menuTitle(); };
    sources.updaterStatusText = [u] { return u->statusText.get(); };
    sources.updaterHasReleaseNotes = [u] { return u->hasReleaseNotes.get(); };
    sources.checkForUpdates = [u] { u->checkForUpdates(); };
    sources.showReleaseNotes = [u] { u->showReleaseNotes(); };
}

// ---- Restart window ----

RestartPanelWindow::RestartPanelWindow(std::shared_ptr<VoltaroUpdater> updater, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , updater_(std::move(updater))
    , message_(new QLabel(this))
    , later_(new QPushButton(QStringLiteral("Later"), this))
    , main_(new QPushButton(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating); // the countdown must not take the keyboard
    setFixedSize(420, 140);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 19, 20, 14);
    column->addWidget(message_, 1);
    auto* row = new QHBoxLayout();
    row->addStretch();
    later_->setMinimumWidth(84);
    main_->setMinimumWidth(172);
    main_->setDefault(true);
    row->addWidget(later_);
    row->addWidget(main_);
    column->addLayout(row);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape goes through the button's own click and so ends in restartLater(), as a mouse click
    // does.
    connect(escape, &QShortcut::activated, later_, &QPushButton::click);
    connect(later_, &QPushButton::clicked, this, [this] { updater_->restartLater(); });
    connect(main_, &QPushButton::clicked, this, [this] { updater_->restartNow(); });
    // render() writes to the label and both buttons, so the subscription comes after they are
    // built.
    subscription_ = updater_->panel.subscribe([this](const RestartPanel& p) { render(p); });
}

RestartPanelWindow::~RestartPanelWindow()
{
    // Ends the updates before the widgets that render() writes to are destroyed.
    subscription_.reset();
}

void RestartPanelWindow::render(const RestartPanel& p)
{
    // Set for the whole call, so that closeEvent() can tell a close caused by rendering from one
    // made by the user.
    rendering_ = true;
    setWindowTitle(p.title);
    message_->setText(p.message);
    main_->setText(p.buttonTitle);
    main_->setEnabled(p.buttonEnabled);
    if (p.visible) {
        // With an available area of 1920x1040 at the origin the window lands at (750, 450): the
        // area's centre (959, 519) less the window's own centre (209, 69).
        if (!isVisible() && !placed_) {
            // Centred on the screen the first time, then where the user left it.
            if (QScreen* screen = QGuiApplication::primaryScreen())
                move(screen->availableGeometry().center() - rect().center());
            placed_ = true;
        }
        // Must come before show(), which is when Qt reads the attribute. A panel with `key` set
        // takes the keyboard; another appears without moving the focus.
        setAttribute(Qt::WA_ShowWithoutActivating, !p.key);
        show();
        raise();
        if (p.key)
            activateWindow();
    } else {
        hide();
    }
    rendering_ = false;
}

void RestartPanelWindow::closeEvent(QCloseEvent* event)
{
    // The close button postpones, like "Later"; hiding on the updater's word does not.
    if (!rendering_)
        updater_->panelWillClose();
    QWidget::closeEvent(event);
}

// ---- Host ----

RestartPanelHost::RestartPanelHost(AppUpdater& updater)
    : updater_(updater)
{
    // Availability can be reported again later; the test on `window_` keeps the first window. The
    // window shares ownership of the driver.
    subscription_ = updater_.isAvailable.subscribe([this](bool available) {
        if (available && !window_ && updater_.driver())
            window_ = std::make_unique<RestartPanelWindow>(updater_.driver());
    });
}

RestartPanelHost::~RestartPanelHost()
{
    // The subscription goes first, so no report can create a window while the host is being
    // destroyed.
    subscription_.reset();
    window_.reset();
}

} // namespace voltaro
