/*
 * Builds the tray icon and its menu, which is filled anew from a snapshot map each time it is
 * about to open. Keys present in the map decide which lines appear and which can be chosen.
 * Choices go out through the action callbacks, each tested before it is called, so an unset one
 * makes its item do nothing.
 */
#include "ui/shell/tray_menu.h"

#include "ui/kit/icon_registry.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace voltaro {

TrayMenu::TrayMenu(Actions actions, QObject* parent)
    : QObject(parent)
    , actions_(std::move(actions))
    , menu_(new QMenu())
{
    menu_->setTitle(QStringLiteral("Voltaro"));
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuild(); });
}

TrayMenu::~TrayMenu()
{
    // A QMenu takes only a widget as parent and this object is none, so the menu was made without
    // one and has to be deleted here.
    delete menu_;
}

void TrayMenu::rebuild()
{
    rebuild(actions_.snapshot ? actions_.snapshot() : QVariantMap());
}

void TrayMenu::rebuild(const QVariantMap& snapshot)
{
    // Clearing also deletes the actions the menu owns along with their connections, so handlers do
    // not pile up over rebuilds.
    menu_->clear();
    const auto line = [this](const QString& text) {
        QAction* a = menu_->addAction(text);
        a->setEnabled(false);
        return a;
    };
    line(snapshot.value(QStringLiteral("status"), QStringLiteral("Voltaro")).toString());
    const bool hasLimit = snapshot.contains(QStringLiteral("limit"));
    const int limit = snapshot.value(QStringLiteral("limit")).toInt();
    // Captured by the limit items below and handed back with the choice, so the receiver gets the
    // token of the snapshot the user was looking at, not of a later one.
    const QString token = snapshot.value(QStringLiteral("limitSnapshot")).toString();
    // A limit without its token is shown and ticked but cannot be changed.
    const bool canChoose = hasLimit && snapshot.contains(QStringLiteral("limitSnapshot"));
    if (hasLimit)
        line(QStringLiteral("Charge limit %1%").arg(limit));
    else if (snapshot.contains(QStringLiteral("detail")))
        line(snapshot.value(QStringLiteral("detail")).toString());
    menu_->addSeparator();

    const auto limitItem = [&](QMenu* into, int value, const QString& title) {
        QAction* a = into->addAction(title);
        a->setCheckable(true);
        // hasLimit is needed here because a missing limit reads as 0, which would tick the pause
        // item. With a limit of 80, only the 80% item is ticked.
        a->setChecked(hasLimit && limit == value);
        a->setEnabled(canChoose);
        if (canChoose)
            connect(a, &QAction::triggered, this, [this, value, token] {
                if (actions_.setChargeLimit)
                    actions_.setChargeLimit(value, token);
            });
    };
    if (hasLimit) {
        QMenu* sub = menu_->addMenu(QStringLiteral("Set Charge Limit"));
        for (int value : {60, 70, 80, 90})
            limitItem(sub, value, QStringLiteral("%1%").arg(value));
    } else {
        menu_->addAction(QStringLiteral("Set Charge Limit"))->setEnabled(false);
    }
    limitItem(menu_, 100, QStringLiteral("Charge to 100%"));
    limitItem(menu_, 0, QStringLiteral("Pause Charging (0%)"));

    // Without an action title the whole section is left out, even if the snapshot carries an
    // update status or release notes.
    if (snapshot.contains(QStringLiteral("updateAction"))) {
        menu_->addSeparator();
        if (snapshot.contains(QStringLiteral("updateStatus")))
            line(snapshot.value(QStringLiteral("updateStatus")).toString());
        QAction* update = menu_->addAction(snapshot.value(QStringLiteral("updateAction")).toString());
        // A missing key reads as false, so the item is greyed out unless the snapshot enables it.
        update->setEnabled(snapshot.value(QStringLiteral("updateActionEnabled")).toBool());
        connect(update, &QAction::triggered, this, [this] {
            if (actions_.checkForUpdates)
                actions_.checkForUpdates();
        });
        if (snapshot.value(QStringLiteral("releaseNotes")).toBool())
            connect(menu_->addAction(QStringLiteral("Release Notes")), &QAction::triggered, this, [this] {
                if (actions_.showReleaseNotes)
                    actions_.showReleaseNotes();
            });
    }
    menu_->addSeparator();
    // The second strings are the ids that menuDestinationFromId() understands; a change to one has
    // to be made in both places. The titles go through fromUtf8 for the sake of the ellipsis.
    const std::pair<const char*, const char*> places[] = {{"Open Voltaro", "control"}, {"Scheduler…", "scheduler"},
        {"Voltaro Fleet…", "fleet"}, {"Firmware update…", "firmware"}};
    for (const auto& [title, destination] : places)
        connect(menu_->addAction(QString::fromUtf8(title)), &QAction::triggered, this,
            [this, id = QString::fromLatin1(destination)] {
                if (actions_.openDestination)
                    actions_.openDestination(id);
            });
    connect(menu_->addAction(QStringLiteral("Quit Voltaro")), &QAction::triggered, this, [this] {
        if (actions_.quit)
            actions_.quit();
    });
}

TrayIcon::TrayIcon(TrayMenu::Actions actions, std::function<void()> onActivated, QObject* parent)
    : QObject(parent)
    , menu_(new TrayMenu(std::move(actions), this))
{
    // Without a tray no icon is made, and the menu object exists but is attached to nothing.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    icon_ = new QSystemTrayIcon(this);
    QIcon icon;
    // Several sizes are supplied so that the tray can pick a near match instead of scaling a
    // single picture.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(IconRegistry::pixmap(QStringLiteral("voltaro-icon"), QSize(size, size), {}));
    icon_->setIcon(icon);
    icon_->setToolTip(QStringLiteral("Voltaro"));
    icon_->setContextMenu(menu_->menu());
    connect(icon_, &QSystemTrayIcon::activated, this, [onActivated](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click counts. Other reasons, such as a double click or the request for the
        // context menu, do not call the callback.
        if (reason == QSystemTrayIcon::Trigger && onActivated)
            onActivated();
    });
    // Some trays ask for the menu without showing it first: fill it now.
    menu_->rebuild();
    icon_->show();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isShown() const
{
    // The pointer is tested first, since the constructor may have returned before making an icon.
    return icon_ && icon_->isVisible();
}

} // namespace voltaro
