#pragma once

#include "updates/update_driver.h"

#include <memory>

namespace voltaro::test {

// An update driver that does what the test says and reports through the delegate on demand.
class FakeUpdateDriver final : public UpdateDriver {
public:
    bool isAvailable() const override { return available; }
    void setDelegate(std::weak_ptr<UpdateDriverDelegate> d) override { delegate = std::move(d); }
    Result<void> startUpdater() override
    {
        ++starts;
        if (startFails)
            return Error(ErrorKind::Failed, QStringLiteral("no updater"));
        return {};
    }
    bool automaticallyDownloadsUpdates() const override { return automatic; }
    void setAutomaticallyDownloadsUpdates(bool enabled) override
    {
        automatic = enabled;
        if (auto d = delegate.lock())
            d->automaticDownloadsChanged();
    }
    bool canCheckForUpdates() const override { return canCheck; }
    bool sessionInProgress() const override { return inSession; }
    void checkForUpdates() override { ++checks; }

    UpdateDriverDelegate& d() { return *delegate.lock(); }

    bool available = true;
    bool startFails = false;
    bool automatic = false;
    bool canCheck = true;
    bool inSession = false;
    int starts = 0;
    int checks = 0;
    std::weak_ptr<UpdateDriverDelegate> delegate;
};

} // namespace voltaro::test
