/*
 * Builds a store with two records and a set of fake engine hooks, so settings tests run without a
 * device. A test sets the state fields, the hooks read them when the model asks, and what the
 * model triggers is appended to sent or calls in order, ready to compare.
 */
#pragma once

#include "common/settings_store.h"
#include "platform/storage/secret_store.h"
#include "support/virtual_time.h"
#include "ui/settings/settings_model.h"

#include <QStringList>
#include <QUuid>

namespace voltaro::test {

// Two dongles' records, an engine the test steers through the hooks, and what the rows sent.
class SettingsTest : public VirtualTimeTest {
protected:
    SettingsTest()
    {
        context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
        SettingsStruct first;
        first.deviceAddress = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000A1}"));
        first.deviceType = QStringLiteral("FFD6");
        SettingsStruct second;
        second.deviceAddress = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000B2}"));
        second.deviceType = QStringLiteral("FFD1");
        SettingsStore::shared().setSettings({first, second});
    }

    std::optional<int> selected; // none: no control engine
    std::optional<int> activeLimit;
    bool running = false;
    bool connected = false;
    std::optional<SelectedPowerPort> port = SelectedPowerPort::usbC;
    QStringList sent;
    QStringList calls;

    // The lambdas capture this and read the fields at call time, so a test can change selected or
    // connected after building the model and the next call sees it. The fixture must outlive the
    // model; tests hold models as locals, which are destroyed first.
    SettingsModel::Hooks hooks()
    {
        SettingsModel::Hooks h;
        h.selectedDevice = [this] { return selected; };
        h.activeLimit = [this] { return activeLimit; };
        h.engineRunning = [this] { return running; };
        // One flag answers both connection hooks, so they cannot disagree.
        h.bleConnected = [this] { return connected; };
        h.peripheralConnected = [this] { return connected; };
        h.sendCommand = [this](const QString& command) {
            sent.append(command);
            return true;
        };
        h.applyStoredPowerMode = [this] {
            calls.append(QStringLiteral("applyStoredPowerMode"));
            return true;
        };
        h.disableSoundAlarm = [this] { calls.append(QStringLiteral("disableAlarm")); };
        h.showAlarmWarningIfNeeded = [this] { calls.append(QStringLiteral("warning")); };
        h.checkForTargetReached = [this] { calls.append(QStringLiteral("check")); };
        // The mode is dropped: a test can tell that the call was made, not with which mode.
        h.setDataPassthroughMode = [this](DataPassthroughMode) {
            calls.append(QStringLiteral("passthrough"));
            return true;
        };
        h.powerPort = [this] { return port; };
        h.successHaptic = [this] { calls.append(QStringLiteral("haptic")); };
        return h;
    }

    // Reads the store rather than the model's copy, so an expectation on it checks what was saved.
    static const SettingsStruct& record(std::size_t index) { return SettingsStore::shared().settings().at(index); }
    ConsoleCapture console;
};

} // namespace voltaro::test
