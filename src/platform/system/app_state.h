#pragma once

#include "platform/runtime/published.h"

#include <QString>

namespace voltaro {

// The application's state as the engines see it. active: a main window is visible and focused;
// inactive: visible but not focused; background: no visible window (tray or headless).
enum class ApplicationState { active, inactive, background };

const char* applicationStateName(ApplicationState state);

class AppStateService {
public:
    virtual ~AppStateService() = default;

    virtual ApplicationState applicationState() const = 0;
    // Seconds the process may still run before the system suspends it in the background. A desktop
    // process is never suspended for being in the background, so this is unlimited (infinity).
    virtual double backgroundTimeRemaining() const = 0;

    // The instance of the current AppContext; a WindowAppStateService unless one was installed.
    static AppStateService& shared();

    // Posted on the notification centre (no payload) as the state moves: leaving background,
    // reaching active, reaching background.
    static const QString willEnterForegroundNotification;
    static const QString didBecomeActiveNotification;
    static const QString didEnterBackgroundNotification;
};

// The state derived from the main window, which the user interface reports.
class WindowAppStateService : public AppStateService {
public:
    ApplicationState applicationState() const override { return state_.get(); }
    double backgroundTimeRemaining() const override;

    void setMainWindowVisible(bool visible);
    void setMainWindowFocused(bool focused);

    // Announces every change of the state.
    Published<ApplicationState>& state() { return state_; }

private:
    void update();

    bool visible_ = false;
    bool focused_ = false;
    Published<ApplicationState> state_ {ApplicationState::background};
};

} // namespace voltaro
