#pragma once

#include "ota/firmware_update_badge.h"

#include <QString>
#include <functional>
#include <memory>

namespace voltaro {

class FirmwareUpdateServices;
class FirmwareUpdateViewModel;

// One firmware update screen on view.
class FirmwareScreenHandle {
public:
    virtual ~FirmwareScreenHandle() = default;
    virtual bool isShown() const = 0;
    virtual void dismiss() = 0;
};

// Where the firmware update screen appears: the main window, and the desktop's notifications for
// a screen that wants attention while the window is out of sight.
class FirmwareScreenHost {
public:
    virtual ~FirmwareScreenHost() = default;
    // There is a window to show the screen over.
    virtual bool hasWindow() const = 0;
    // The window is on screen (not hidden in the tray, not minimised).
    virtual bool windowVisible() const = 0;
    virtual void raiseWindow() = 0;
    virtual std::shared_ptr<FirmwareScreenHandle> present(std::shared_ptr<FirmwareUpdateViewModel> model) = 0;
    // A notification whose default action asks for the screen again (automatically).
    virtual void notify(const QString& body) = 0;
};

// Opens the firmware update screen: at once when the user asks (showing and raising the window),
// or for the application's own requests with a model that checks out of sight first and is shown
// only when it has something to install. At most one screen is shown and at most one automatic
// check runs at a time; without a window a request is tried again every 0.5 s, eleven times in all.
// On the main queue; callable from anywhere.
class FirmwareUpdatePresentation : public FirmwareUpdatePresenter,
                                   public std::enable_shared_from_this<FirmwareUpdatePresentation> {
public:
    static constexpr double kRetryDelay = 0.5;
    static constexpr int kLastAttempt = 10;

    FirmwareUpdatePresentation(
        std::shared_ptr<FirmwareUpdateServices> services, std::shared_ptr<FirmwareScreenHost> host);

    void showFirmwareUpdate(bool automatically) override { showFirmwareUpdate(automatically, 0); }
    void showFirmwareUpdate(bool automatically, int attempt);
    void presentFirmwareUpdate(std::shared_ptr<FirmwareUpdateViewModel> model, int attempt, bool manual);

    bool isScreenShown() const { return presented_ && presented_->isShown(); }
    const std::shared_ptr<FirmwareUpdateViewModel>& pendingAutomaticFirmwareUpdate() const { return pending_; }
    // An automatic model that asked to be seen while the window was out of sight: shown when its
    // notification is clicked.
    const std::shared_ptr<FirmwareUpdateViewModel>& waitingForAttention() const { return waiting_; }

private:
    void handleRequest(bool automatically, int attempt);
    void present(std::shared_ptr<FirmwareUpdateViewModel> model, int attempt, bool manual);
    void drop(const std::shared_ptr<FirmwareUpdateViewModel>& model);

    std::shared_ptr<FirmwareUpdateServices> services_;
    std::shared_ptr<FirmwareScreenHost> host_;
    std::shared_ptr<FirmwareScreenHandle> presented_;
    std::shared_ptr<FirmwareUpdateViewModel> pending_;
    std::shared_ptr<FirmwareUpdateViewModel> waiting_;
};

} // namespace voltaro
