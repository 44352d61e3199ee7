#pragma once

#include <QUrl>
#include <optional>

namespace voltaro {

// A place in the application that the tray menu asks to open.
enum class MenuDestination { control, scheduler, fleet, firmware, none };
std::optional<MenuDestination> menuDestinationFromId(const QString& id);

// Process-wide hand-overs to the main tab view: the link the application was asked to open and
// the place the tray menu asked for. The main tab view takes each exactly once.
class ShellState {
public:
    static ShellState& shared();

    // The deep link: a new one replaces one not taken yet, and is announced.
    void storeDeepLink(const QUrl& url);
    std::optional<QUrl> takePendingDeepLink();
    void clearPendingDeepLink(const QUrl& ifMatching);
    const std::optional<QUrl>& pendingDeepLink() const { return pendingDeepLink_; }

    // The tray's place; `menuDestinationWasRequested` is never cleared.
    void requestMenuDestination(MenuDestination destination);
    MenuDestination takePendingMenuDestination();
    MenuDestination pendingMenuDestination() const { return pendingMenuDestination_; }
    bool menuDestinationWasRequested() const { return menuDestinationWasRequested_; }

private:
    std::optional<QUrl> pendingDeepLink_;
    MenuDestination pendingMenuDestination_ = MenuDestination::none;
    bool menuDestinationWasRequested_ = false;
};

} // namespace voltaro
