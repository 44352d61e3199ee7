#pragma once

#include <QObject>
#include <QVariantMap>
#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace voltaro {

// The tray menu, rebuilt from a fresh snapshot each time it opens: status lines, the charge limit
// choices (enabled only with a limit and its token), the update section, the places of the
// application, and "Quit Voltaro".
class TrayMenu : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<QVariantMap()> snapshot;
        std::function<void(int limit, const QString& token)> setChargeLimit;
        std::function<void(const QString& destination)> openDestination;
        std::function<void()> checkForUpdates;
        std::function<void()> showReleaseNotes;
        std::function<void()> quit;
    };

    TrayMenu(Actions actions, QObject* parent = nullptr);
    ~TrayMenu() override;

    QMenu* menu() const { return menu_; }
    // Empties the menu and fills it from `snapshot`.
    void rebuild(const QVariantMap& snapshot);
    void rebuild();

private:
    Actions actions_;
    QMenu* menu_;
};

// The tray icon itself (a StatusNotifierItem where the desktop shows one). Clicking it brings the
// window; its menu is the TrayMenu. Without a tray nothing is shown and nothing else changes.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(TrayMenu::Actions actions, std::function<void()> onActivated, QObject* parent = nullptr);
    ~TrayIcon() override;

    bool isShown() const;
    TrayMenu& menu() { return *menu_; }

private:
    TrayMenu* menu_;
    QSystemTrayIcon* icon_ = nullptr;
};

} // namespace voltaro
