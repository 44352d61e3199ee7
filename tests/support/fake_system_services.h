/*
 * Stands in for the system's sleep, idle and application-state services so that tests can drive
 * them by hand. FakeSystemServices puts one of each into the current AppContext and keeps shared
 * pointers to them, through which a test sends events, sets answers and reads counts. Deferrals
 * and activity tokens raise a shared count when made and lower it when destroyed, so the count
 * shows what is held right now.
 */
#pragma once

#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"
#include "platform/system/app_state.h"
#include "platform/system/idle_inhibitor.h"
#include "platform/system/sleep_wake_monitor.h"

#include <QStringList>
#include <limits>
#include <map>
#include <memory>

namespace voltaro::test {

// Sleep and wake on demand: deliver() calls every registered handler. Between a willSleep (or a
// willShutDown) and the next event, handlers may defer it; deferralsHeld() counts the deferrals still held.
class FakeSleepWakeMonitor : public SleepWakeMonitor {
public:
    std::unique_ptr<SleepWakeRegistration> registerForSystemPowerEvents(Handler handler) override
    {
        // Counted before the check, so refused attempts show up here as well.
        ++registrationsMade;
        if (!available)
            return nullptr;
        const int id = nextId_++;
        handlers_->emplace(id, std::move(handler));
        return std::make_unique<Registration>(handlers_, id);
    }
    void deliver(SystemPowerEvent event)
    {
        // Set before the handlers run, so they can already call deferSleep() from within the
        // event; any other event closes that window.
        preparingForSleep_ = event == SystemPowerEvent::willSleep || event == SystemPowerEvent::willShutDown;
        // A handler may add or drop registrations, which changes the map, so the loop runs over a
        // copy. A handler removed during the delivery is still called for this event.
        const auto snapshot = *handlers_;
        for (const auto& [id, handler] : snapshot)
            handler(event);
    }
    std::shared_ptr<SleepDeferral> deferSleep() override
    {
        if (!preparingForSleep_)
            return nullptr;
        return std::make_shared<Deferral>(deferrals_);
    }
    std::size_t activeRegistrations() const { return handlers_->size(); }
    int deferralsHeld() const { return *deferrals_; }

    bool available = true;
    int registrationsMade = 0;

private:
    using Handlers = std::map<int, Handler>;
    // Removes its handler when destroyed. The weak pointer makes that a no-op if the monitor has
    // gone first.
    class Registration : public SleepWakeRegistration {
    public:
        Registration(std::weak_ptr<Handlers> handlers, int id)
            : handlers_(std::move(handlers))
            , id_(id)
        {
        }
        ~Registration() override
        {
            if (auto handlers = handlers_.lock())
                handlers->erase(id_);
        }

    private:
        std::weak_ptr<Handlers> handlers_;
        int id_;
    };
    // Shares the counter, not the monitor, so a deferral may outlive the monitor and still count
    // down. Copies of its shared_ptr count as one deferral.
    class Deferral : public SleepDeferral {
    public:
        explicit Deferral(std::shared_ptr<int> held)
            : held_(std::move(held))
        {
            ++*held_;
        }
        ~Deferral() override { --*held_; }

    private:
        std::shared_ptr<int> held_;
    };
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    int nextId_ = 1;
    bool preparingForSleep_ = false;
    std::shared_ptr<int> deferrals_ = std::make_shared<int>(0);
};

// Counts the activities that are held; answers on the next turn, granting unless told to refuse.
class FakeIdleInhibitor : public IdleInhibitor {
public:
    std::unique_ptr<ActivityToken> beginActivity(const QString& reason, Outcome outcome) override
    {
        reasons.append(reason);
        // The token counts as held even when refuse is set; a refusal shows only in the outcome.
        auto token = std::make_unique<Token>(held_);
        // Posted, so the caller has its token before outcome runs. refuse is read now, not when
        // the answer is delivered, and the answer is dropped if the token is destroyed first.
        if (outcome)
            MainQueue::post([alive = std::weak_ptr<int>(token->alive), outcome, granted = !refuse]() {
                if (!alive.expired())
                    outcome(granted);
            });
        return token;
    }
    int held() const { return *held_; }
    QStringList reasons;
    bool refuse = false;

private:
    class Token : public ActivityToken {
    public:
        explicit Token(std::shared_ptr<int> held)
            : held_(std::move(held))
        {
            ++*held_;
        }
        ~Token() override { --*held_; }
        // Only its lifetime matters: it ends with the token, which expires the weak pointer in the
        // posted answer.
        std::shared_ptr<int> alive = std::make_shared<int>(0);

    private:
        std::shared_ptr<int> held_;
    };
    std::shared_ptr<int> held_ = std::make_shared<int>(0);
};

class FakeAppStateService : public AppStateService {
public:
    ApplicationState applicationState() const override { return state; }
    double backgroundTimeRemaining() const override { return remaining; }

    ApplicationState state = ApplicationState::active;
    double remaining = std::numeric_limits<double>::infinity();
};

// Installs the three fakes in the current AppContext.
struct FakeSystemServices {
    FakeSystemServices()
    {
        auto& context = AppContext::current();
        context.set<SleepWakeMonitor>(sleepWake);
        context.set<IdleInhibitor>(idle);
        context.set<AppStateService>(appState);
    }
    std::shared_ptr<FakeSleepWakeMonitor> sleepWake = std::make_shared<FakeSleepWakeMonitor>();
    std::shared_ptr<FakeIdleInhibitor> idle = std::make_shared<FakeIdleInhibitor>();
    std::shared_ptr<FakeAppStateService> appState = std::make_shared<FakeAppStateService>();
};

} // namespace voltaro::test
