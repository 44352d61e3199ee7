/*
 * Copies a fixture tree into a scratch directory, builds a `LinuxPowerSource` on the copy, and
 * rewrites the copy's files from simulated readings. After `follow()`, each host change goes
 * through `show()`, which writes the files for the chosen kind and then calls the handler that
 * `start()` stored. The host's callback holds this object's address, so the object must outlive
 * any change the host can still report.
 */
#pragma once

#include "platform/power/linux_power_source.h"
#include "sim/simulated_host.h"

#include <QFile>
#include <QString>
#include <cmath>
#include <filesystem>
#include <memory>

namespace voltaro::test {

// A Linux laptop as the power backend reads it: a copy of one of the sysfs fixture trees whose
// battery and adapter files follow a simulated host, with a change event after every change (as
// udev gives one).
class SysfsLaptop {
public:
    enum class Kind {
        usbC, // UCSI: the USB-C supply reports its negotiated voltage and current
        acOnly, // ACPI: the adapter only says whether it is online
    };

    SysfsLaptop(Kind kind, const QString& scratchDir)
        : kind_(kind)
        , root_(scratchDir + QStringLiteral("/sys"))
    {
        const QString fixtures = QStringLiteral(VOLTARO_POWER_FIXTURES "/");
        const QString tree = kind == Kind::usbC ? QStringLiteral("usbc_laptop") : QStringLiteral("laptop_bat0_ac");
        // Links are copied as links, not followed. No overwrite option is given, so a second
        // laptop in the same `scratchDir` makes the copy throw on the files already there.
        std::filesystem::copy((fixtures + tree).toStdString(), root_.toStdString(),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
        auto events = std::make_unique<Events>();
        // The raw pointer is taken before the move below, which hands ownership to the source and
        // leaves `events` null.
        events_ = events.get();
        source = std::make_shared<LinuxPowerSource>(root_, std::move(events));
    }

    // From now on the files show `host`.
    void follow(SimulatedHost& host)
    {
        host.onChange = [this](const SimulatedHost::Reading& reading) { show(reading); };
        // The callback fires on later changes, so the current reading is written once here.
        show(host.reading());
    }

    std::shared_ptr<LinuxPowerSource> source;

private:
    class Events final : public PowerEventSource {
    public:
        bool start(Handler onChange) override
        {
            handler = std::move(onChange);
            return true;
        }
        void stop() override { handler = nullptr; }
        Handler handler;
    };

    void write(const QString& relative, const QString& text)
    {
        QFile file(root_ + QStringLiteral("/class/power_supply/") + relative);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8() + '\n');
    }

    void show(const SimulatedHost::Reading& r)
    {
        // The order decides: a reading that is both full and charging gives "Full", and "Not
        // charging" means external power is present but neither flag is set.
        const QString status = r.fullyCharged ? QStringLiteral("Full")
            : r.isCharging                    ? QStringLiteral("Charging")
            : r.externalPowerConnected        ? QStringLiteral("Not charging")
                                              : QStringLiteral("Discharging");
        const QString online = r.externalPowerConnected ? QStringLiteral("1") : QStringLiteral("0");
        if (kind_ == Kind::usbC) {
            write(QStringLiteral("BAT1/status"), status);
            write(QStringLiteral("BAT1/capacity"), QString::number(r.level));
            write(QStringLiteral("ACAD/online"), online);
            const QString psy = QStringLiteral("ucsi-source-psy-USBC000:001/");
            // Volts and amps become whole millionths: 20.0 is written as 20000000.
            const auto micro = [](double value) { return QString::number(std::llround(value * 1e6)); };
            write(psy + QStringLiteral("online"), online);
            write(psy + QStringLiteral("voltage_now"), micro(r.adapterVolts));
            // The current limit is derived from power: 60 W at 20 V gives 3 A, written as 3000000.
            // At zero volts it is 0, which avoids the division.
            write(
                psy + QStringLiteral("current_max"), micro(r.adapterVolts > 0 ? r.adapterWatts / r.adapterVolts : 0.0));
            write(psy + QStringLiteral("current_now"), micro(r.adapterAmps));
        } else {
            write(QStringLiteral("BAT0/status"), status);
            write(QStringLiteral("BAT0/capacity"), QString::number(r.level));
            write(QStringLiteral("AC/online"), online);
        }
        // The event comes after the last write, so a handler that reads the files at once finds
        // the complete new state. Before `start()` and after `stop()` the handler is empty, and
        // the files change without an event.
        if (events_->handler)
            events_->handler(QStringLiteral("AC"));
    }

    Kind kind_;
    QString root_;
    Events* events_ = nullptr;
};

} // namespace voltaro::test
