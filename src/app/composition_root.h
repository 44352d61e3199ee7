#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace voltaro {

class AppContext;
class AppStateService;
class ControlEngine;
class ControlEngineDelegate;
class IdleInhibitor;
class LocalNotifications;
class OtaServerStandIn;
class PowerSourceProvider;
class SecretStore;
class SimulatedBleWorld;
class SimulatedPowerSource;
class SleepWakeMonitor;
struct ControlEngineConfig;

// The hardware and desktop services under the application: the real ones (BlueZ, sysfs, logind,
// the notification service) or the simulated world of the demo and the end-to-end tests.
struct Backends {
    enum class Bluetooth { bluez, simulated };

    Bluetooth bluetooth = Bluetooth::bluez;
    // The host's power sources; none reads the Linux power-supply class under /sys.
    std::shared_ptr<PowerSourceProvider> powerSource;
    // Where dongle PINs and device keys are kept; none is the desktop keyring (or an owner-only file
    // where no Secret Service answers), opened at build.
    std::shared_ptr<SecretStore> secrets;
    // Sleep and wake, idle inhibition, the application state and desktop notifications. Each one
    // left empty is the desktop's own (logind, the notification service), opened on first use.
    std::shared_ptr<SleepWakeMonitor> sleepWake;
    std::shared_ptr<IdleInhibitor> idleInhibitor;
    std::shared_ptr<AppStateService> appState;
    std::shared_ptr<LocalNotifications> notifications;
    // Answers the firmware update checks in place of the update server; none: they go to the server.
    std::shared_ptr<OtaServerStandIn> updateServer;
    // False where no window or tray can ever come up (headless runs): the screens' shared models,
    // which keep their displays fresh on timers of their own, are then not built.
    bool withScreens = true;

    static Backends real();
    // The simulated radio and host power, secrets kept in memory for the run, the simulated world's
    // update server (nothing leaves the computer); sleep, wake and notifications stay the desktop's.
    static Backends simulated();
};

// Builds the object graph of the application into the current AppContext, in one known order
// (platform backends, the Bluetooth link, the host battery, the services the engine reaches), and
// tears it down in reverse. The application, `voltaro --simulate` and the end-to-end tests all
// build their graph here, differing only in the backends; a new subsystem registers its
// implementations in build(). The Bluetooth and battery managers are created on first use, so that
// nothing opens the radio or the power supply before some code needs it; their teardown still
// takes its place in the order.
class CompositionRoot {
public:
    explicit CompositionRoot(Backends backends);
    // Tears down whatever is still built.
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    // Registers the backends, the shared instances and every interface implementation; once.
    void build();
    // Unregisters what build() registered, newest first, releasing each as it goes. Engines
    // created here must be gone by then.
    void teardown();
    bool isBuilt() const { return context_ != nullptr; }

    // A control engine on the shared Bluetooth link and host battery, with the charging scheduler
    // as the application has it; created, not started.
    std::shared_ptr<ControlEngine> createControlEngine(
        const ControlEngineConfig& config, std::weak_ptr<ControlEngineDelegate> delegate);

    const Backends& backends() const { return backends_; }
    // The simulated radio world and host power; null with real backends.
    std::shared_ptr<SimulatedBleWorld> simulatedWorld() const { return world_; }
    std::shared_ptr<SimulatedPowerSource> simulatedPower() const;

private:
    template <class T> void add(std::shared_ptr<T> instance);
    template <class T> void adopt();

    void buildPlatform();
    void buildBluetooth();
    void buildBattery();
    void buildEngineServices();
    void buildFleetLink();
    void buildConnection();
    void buildUpdates();

    Backends backends_;
    AppContext* context_ = nullptr;
    std::shared_ptr<SimulatedBleWorld> world_;
    std::vector<std::function<std::shared_ptr<void>()>> teardown_; // in build order
};

} // namespace voltaro
