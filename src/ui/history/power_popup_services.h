#pragma once

#include "common/settings_struct.h"
#include "common/usb_power_reading.h"
#include "platform/runtime/date.h"
#include "platform/runtime/published.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace voltaro {

// What the power popup reads and changes outside itself: the settings records and the selected
// one, the running engine's power state, the dongle link, the host battery and the supply flag.
// The application's implementation is AppPowerPopupServices; tests give a fake.
class PowerPopupServices {
public:
    virtual ~PowerPopupServices() = default;

    virtual const std::vector<SettingsStruct>& settings() const = 0;
    // The engine's selected device, or 0 without an engine.
    virtual int selectedDeviceIndex() const = 0;
    virtual bool isPdSupply() const = 0;
    virtual bool lastPowerStateDischarging() const = 0;
    // Runs `changed` after any write to the shared dongle flags (the supply flag among them).
    [[nodiscard]] virtual Subscription observeVoltaroState(std::function<void()> changed) = 0;

    virtual bool hasEngine() const = 0;
    virtual bool engineRunning() const = 0;
    virtual bool chargingIntentionallyPaused() const = 0;
    virtual bool lastCommandedDischarging() const = 0;
    virtual std::optional<int> lastAppliedPowerMode() const = 0;
    virtual std::optional<USBPowerReading> currentPowerSample(Date now) const = 0;
    virtual void applyStoredPowerMode() = 0;

    virtual bool linkConnected() const = 0;
    // Puts the command at the front of the link's queue; nothing without a sender.
    virtual void enqueueAtFront(const QString& command) = 0;
    // The host battery's charging flag, refreshed first when the cache is 0.5 s old or older.
    virtual bool hostBatteryCharging() = 0;
    // Writes the mode into the record at `index` and saves the whole array.
    virtual void savePowerDeliveryMode(int index, int rawValue) = 0;
};

class AppPowerPopupServices : public PowerPopupServices {
public:
    const std::vector<SettingsStruct>& settings() const override;
    int selectedDeviceIndex() const override;
    bool isPdSupply() const override;
    bool lastPowerStateDischarging() const override;
    Subscription observeVoltaroState(std::function<void()> changed) override;
    bool hasEngine() const override;
    bool engineRunning() const override;
    bool chargingIntentionallyPaused() const override;
    bool lastCommandedDischarging() const override;
    std::optional<int> lastAppliedPowerMode() const override;
    std::optional<USBPowerReading> currentPowerSample(Date now) const override;
    void applyStoredPowerMode() override;
    bool linkConnected() const override;
    void enqueueAtFront(const QString& command) override;
    bool hostBatteryCharging() override;
    void savePowerDeliveryMode(int index, int rawValue) override;
};

} // namespace voltaro
