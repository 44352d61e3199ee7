#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace voltaro {

// What the hardware limiter model needs of the rest of the application: the link, the send path,
// the capability word, the supply, the engine's hardware-mode flag and the running engine. The
// live one reads the shared instances; tests give a recording stand-in.
class HardwareModeEnvironment {
public:
    virtual ~HardwareModeEnvironment() = default;

    virtual bool isConnected() const = 0;
    // The send path with its origin text; it drops the command when the link has no sender.
    virtual void sendMessage(const QString& text, const QString& origin) = 0;
    virtual std::int64_t deviceCapabilities() const = 0;
    virtual bool isPdSupply() const = 0;
    virtual bool hardwareModeActive() const = 0;
    virtual void setHardwareModeActive(bool active) = 0;
    // A control engine exists and runs.
    virtual bool controlEngineRunning() const = 0;
    // The running engine's own release of the limiter (nothing when its flag is off).
    virtual void disableHardwareModeIfActive(const QString& origin) = 0;
    // The running engine's charge decision after a hardware-mode change.
    virtual void executeHardwareModeChargeAction() = 0;

    // The shared instances of the current context.
    static std::shared_ptr<HardwareModeEnvironment> live();
};

} // namespace voltaro
