#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

// The pairing sheet without its widgets: the typed code, the running request, the red error and
// green status lines, and the API base the linked row shows. What it shows in which state (linked
// or not) follows the shared link state. Main thread only.
class FleetPairingModel {
public:
    struct Hooks {
        // Pairs with the payload; calls back with the failure's text, or none when linked.
        std::function<void(QString payload, std::function<void(std::optional<QString>)> done)> pair;
        std::function<void()> requestStatusReport;
        std::function<void()> unlink;
        std::function<QString()> apiBase;
        std::function<QString()> defaultApiBase;
        std::function<void()> successHaptic;
    };
    static Hooks defaultHooks();

    explicit FleetPairingModel(Hooks hooks = defaultHooks());
    ~FleetPairingModel();
    FleetPairingModel(const FleetPairingModel&) = delete;
    FleetPairingModel& operator=(const FleetPairingModel&) = delete;

    struct State {
        QString linkedAPIBase;
        QString manualCode;
        bool isBusy = false;
        std::optional<QString> errorMessage;
        std::optional<QString> statusMessage;
        bool operator==(const State&) const = default;
    };
    Published<State> state;

    void setManualCode(const QString& code);
    bool canPair() const;
    void pairTapped();
    void refreshTapped();
    void unlinkTapped();

    // The sheet's size for the screen's size and the content's measured height (logical pixels).
    static int sheetWidth(int screenWidth);
    static int sheetHeight(int screenHeight, double contentHeight);
    // A measured height of the content: taken when positive and more than 1 px off the last one.
    void contentHeightMeasured(double height);
    double contentHeight() const { return contentHeight_; }

    static QString dashboardAddressWithoutScheme();
    static QString revokedMessage();

private:
    void update(const std::function<void(State&)>& change);

    Hooks hooks_;
    double contentHeight_ = 0;
    ObserverToken revoked_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
