#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>

namespace voltaro {

// What the tray menu reads and does in the application: the snapshot it shows each time it opens,
// a limit chosen in it (accepted only for the same dongle, connection, engine and settings record
// as when it opened, through a one-time token), and the places it opens.
class MenuBarActions {
public:
    // The state a limit choice is bound to; compared field by field.
    struct ChargeLimitLink {
        QUuid device;
        std::uint64_t connectionGeneration = 0;
        std::uint64_t engine = 0; // the control engine's identity (its serial number)
        int profile = 0; // index of the settings record
        bool operator==(const ChargeLimitLink&) const = default;
    };

    // The neighbours the menu reads; each left empty reads as "nothing going on".
    struct Sources {
        // The control screen's limit edit (the slider held, an edit not yet committed) and the way
        // a limit from the menu is committed.
        std::function<bool()> isSliderDragging;
        std::function<bool()> limitEditPending;
        std::function<void(int limit)> applyMenuChargeLimit;
        // A firmware update of the dongle is running (besides the application's own flag).
        std::function<bool()> firmwareUpdateInProgress;
        // The application update's state: offered at all, its phase and texts.
        std::function<bool()> updaterAvailable;
        std::function<bool()> updaterRestarting;
        std::function<QString()> updaterMenuTitle;
        std::function<std::optional<QString>()> updaterStatusText;
        std::function<bool()> updaterHasReleaseNotes;
        std::function<void()> checkForUpdates;
        std::function<void()> showReleaseNotes;
        // Brings the main window forward; false when there is none.
        std::function<bool()> raiseWindow;
        // Opens a new main window.
        std::function<void()> openWindow;
    };

    static MenuBarActions& shared();
    void setSources(Sources sources) { sources_ = std::move(sources); }

    // Keys: "status", "limit", "limitSnapshot", "detail", "updateAction", "updateStatus",
    // "updateActionEnabled", "releaseNotes".
    QVariantMap snapshot();
    void setChargeLimit(int limit, const QString& token);
    void openDestination(const QString& id);
    void checkForUpdates();
    void showReleaseNotes();

    std::optional<ChargeLimitLink> currentChargeLimitLink() const;
    QString menuBarDetailText() const;

    static QString batteryText(int level);

private:
    bool flag(const std::function<bool()>& f) const { return f && f(); }
    bool updateRunning() const;

    Sources sources_;
    std::optional<std::pair<QString, ChargeLimitLink>> lastLimitSnapshot_;
};

} // namespace voltaro
