/*
 * Decides when the update screen opens and keeps it to one at a time. A manual request shows the
 * screen first and then starts the check; an automatic one checks out of sight in pending_ and
 * surfaces only if the model asks to be seen. If the window is not visible then, the model moves
 * to waiting_ until the notification is clicked. Steps run as separate main queue turns, so each
 * checks the state afresh.
 */
#include "ui/firmware/firmware_update_presentation.h"

#include "platform/runtime/main_queue.h"
#include "ui/firmware/firmware_update_view_model.h"

namespace voltaro {

FirmwareUpdatePresentation::FirmwareUpdatePresentation(
    std::shared_ptr<FirmwareUpdateServices> services, std::shared_ptr<FirmwareScreenHost> host)
    : services_(std::move(services))
    , host_(std::move(host))
{
}

void FirmwareUpdatePresentation::showFirmwareUpdate(bool automatically, int attempt)
{
    MainQueue::post([weak = weak_from_this(), automatically, attempt] {
        if (auto self = weak.lock())
            self->handleRequest(automatically, attempt);
    });
}

void FirmwareUpdatePresentation::handleRequest(bool automatically, int attempt)
{
    if (isScreenShown())
        return;
    if (automatically && waiting_) {
        // The click on the notification of a check that found something.
        auto model = std::move(waiting_);
        // Moving the model out empties waiting_, so one offer is opened once. It is passed as not
        // manual because its check has already run.
        presentFirmwareUpdate(std::move(model), 0, false);
        return;
    }
    if (!host_->hasWindow()) {
        if (attempt >= kLastAttempt)
            return;
        // Tries again with the count raised by one, and gives up silently once it reaches
        // kLastAttempt.
        MainQueue::after(kRetryDelay, [weak = weak_from_this(), automatically, attempt] {
            if (auto self = weak.lock())
                self->showFirmwareUpdate(automatically, attempt + 1);
        });
        return;
    }
    if (!automatically) {
        presentFirmwareUpdate(FirmwareUpdateViewModel::create(services_), attempt, true);
        return;
    }
    if (pending_)
        return; // one automatic check at a time
    auto model = FirmwareUpdateViewModel::create(services_);
    model->openedAutomatically = true;
    pending_ = model;
    std::weak_ptr<FirmwareUpdateViewModel> weakModel = model;
    // The callbacks hold the model weakly; a strong reference stored inside the model itself would
    // keep it alive forever.
    model->onClose = [weak = weak_from_this(), weakModel] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto m = weakModel.lock()) {
            m->screenClosed();
            if (self->pending_ == m) {
                // Released on a later turn: this runs inside the model's own task.
                MainQueue::post([keep = std::move(self->pending_)] { (void)keep; });
            }
        }
    };
    model->onWantsToBeSeen = [weak = weak_from_this(), weakModel] {
        auto self = weak.lock();
        auto m = weakModel.lock();
        if (!self || !m)
            return;
        // Emptying pending_ lets another automatic check begin. The local m keeps the model alive
        // until it is presented or stored in waiting_.
        if (self->pending_ == m)
            MainQueue::post([keep = std::move(self->pending_)] { (void)keep; });
        if (self->host_->windowVisible()) {
            self->presentFirmwareUpdate(m, 0, false);
        } else {
            // Not raised unasked: the user opens it from the notification. Its text is read on the
            // next turn, once the check has set every field of the offer.
            self->waiting_ = m;
            MainQueue::post([weak, weakModel] {
                auto self = weak.lock();
                auto m = weakModel.lock();
                // Checked again because a click or a newer offer may have changed waiting_ since
                // the last turn.
                if (self && m && self->waiting_ == m)
                    self->host_->notify(m->status.get());
            });
        }
    };
    // Started last, once both callbacks are in place to receive the result.
    model->startCheck();
}

void FirmwareUpdatePresentation::presentFirmwareUpdate(
    std::shared_ptr<FirmwareUpdateViewModel> model, int attempt, bool manual)
{
    MainQueue::post([weak = weak_from_this(), model = std::move(model), attempt, manual] {
        if (auto self = weak.lock())
            self->present(model, attempt, manual);
    });
}

void FirmwareUpdatePresentation::drop(const std::shared_ptr<FirmwareUpdateViewModel>& model)
{
    model->screenClosed();
}

void FirmwareUpdatePresentation::present(std::shared_ptr<FirmwareUpdateViewModel> model, int attempt, bool manual)
{
    // Another request may have opened a screen since this one was posted; the surplus model is
    // told that it is closed.
    if (isScreenShown()) {
        drop(model);
        return;
    }
    if (!host_->hasWindow()) {
        if (attempt >= kLastAttempt) {
            drop(model);
            return;
        }
        MainQueue::after(kRetryDelay, [weak = weak_from_this(), model, attempt, manual] {
            if (auto self = weak.lock())
                self->presentFirmwareUpdate(model, attempt + 1, manual);
        });
        return;
    }
    if (waiting_ == model)
        waiting_.reset();
    if (manual)
        host_->raiseWindow();
    auto handle = host_->present(model);
    presented_ = handle;
    std::weak_ptr<FirmwareUpdateViewModel> weakModel = model;
    std::weak_ptr<FirmwareScreenHandle> weakHandle = handle;
    // Replaces the handler of an automatic check: from here on closing also dismisses the sheet.
    model->onClose = [weakModel, weakHandle] {
        if (auto m = weakModel.lock())
            m->screenClosed();
        if (auto h = weakHandle.lock())
            h->dismiss();
    };
    if (manual)
        model->startCheck();
}

} // namespace voltaro
