// A dongle PIN goes only to the dongle it was stored for: the user moves the application from a
// protected dongle to another one in range (a manual pick), and the other dongle never receives
// "AT+PINC", not on the pick, not on a silent reconnection, not after a restart, and not when the
// PIN could not be read (a locked keyring) at the time the record moved.
#include "ble/ble_manager.h"
#include "common/settings_store.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "platform/storage/secret_store.h"
#include "sim/simulated_dongle_field.h"
#include "support/app_world.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

const QString kPin = QStringLiteral("918273");
const QString kPinCommand = QStringLiteral("AT+PINC****"); // as the dongles record it

// Secrets in memory behind a keyring that can be locked: then nothing can be read or changed.
class LockableSecrets final : public SecretStore {
public:
    Result<std::optional<QByteArray>> read(const QString& key) override
    {
        if (locked)
            return Error(ErrorKind::Locked, QStringLiteral("the keyring is locked"));
        return inner.read(key);
    }
    Result<void> write(const QString& key, const QByteArray& secret) override
    {
        if (locked)
            return Error(ErrorKind::Locked, QStringLiteral("the keyring is locked"));
        return inner.write(key, secret);
    }
    Result<void> remove(const QString& key) override
    {
        if (locked)
            return Error(ErrorKind::Locked, QStringLiteral("the keyring is locked"));
        return inner.remove(key);
    }
    bool locked = false;
    InMemorySecretStore inner;
};

class PinFollowsAddressEndToEndTest : public test::AppWorldTest {
protected:
    PinFollowsAddressEndToEndTest() { backends.secrets = secrets; }

    // The protected dongle powers the laptop (out of reach when `protectedInReach` is false); a
    // second one, without a PIN, is in range.
    void start(bool protectedInReach = true)
    {
        startWorld({.startLevel = 60, .chargeLimit = 80, .dongles = 2},
            [](SimulationRig& world) { world.protectWithPin(kPin); });
        if (!protectedInReach)
            rig->field().setUnreachable(protectedDongle(), true);
        launch();
    }
    QUuid protectedDongle() const { return rig->dongleIdentifiers()[0]; }
    QUuid otherDongle() const { return rig->dongleIdentifiers()[1]; }
    int pinCommands(const QUuid& dongle) const
    {
        return static_cast<int>(rig->field().commands(dongle).count(kPinCommand));
    }
    bool controlling(const QUuid& dongle) const
    {
        return rig->engine() != nullptr && rig->field().dongle(dongle)->isConnected()
            && BLEManager::shared().blePeripheral.get() != nullptr
            && BLEManager::shared().blePeripheral.get()->identifier() == dongle;
    }
    // The user picks the other dongle in the scanner's list.
    void pickOtherDongle()
    {
        auto peripheral = rig->field().peripheral(otherDongle());
        MainEngineService::shared().connectToDeviceManually(peripheral, peripheral->name());
    }

    // The link drops and comes back silently; then the exchange that follows has time to run.
    bool dropAndReconnect(const QUuid& dongle)
    {
        const auto before = rig->field().commandCount(dongle);
        rig->field().dongle(dongle)->dropLink();
        const bool back = advanceUntil(300, [&] {
            return rig->field().dongle(dongle)->isConnected() && rig->field().commandCount(dongle) > before + 2;
        });
        advance(30);
        return back;
    }

    // What a new process starts with: the settings as stored, not as this one holds them.
    static void restartProcess() { SettingsStore::shared().setSettings({}); }

    std::shared_ptr<LockableSecrets> secrets = std::make_shared<LockableSecrets>();
};

TEST_F(PinFollowsAddressEndToEndTest, AManualPickOfAnotherDongleNeverSendsItThePin)
{
    start();
    ASSERT_TRUE(advanceUntil(300, [&] { return controlling(protectedDongle()); })) << "never controlled";
    ASSERT_TRUE(advanceUntil(60, [&] { return pinCommands(protectedDongle()) > 0; })) << "never authenticated";

    pickOtherDongle();
    ASSERT_TRUE(advanceUntil(120, [&] { return controlling(otherDongle()); })) << "the pick was not taken";
    advance(30);
    // Silent reconnections to the picked dongle.
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop);
        ASSERT_TRUE(dropAndReconnect(otherDongle())) << "the link to the picked dongle never came back";
    }
    EXPECT_EQ(pinCommands(otherDongle()), 0) << rig->field().commands(otherDongle()).join(' ').toStdString();
    ASSERT_TRUE(SettingsStore::shared().currentSettings());
    EXPECT_EQ(SettingsStore::shared().currentSettings()->deviceAddress, otherDongle());
    EXPECT_FALSE(SettingsStore::shared().currentSettings()->lastSuccessfulPin) << "the PIN stays with its dongle";
    EXPECT_FALSE(secrets->inner.read(QStringLiteral("dongle_pin_0")).value()) << "the PIN stays with its dongle";
}

// The PIN could not be read when the record moved: once the keyring opens, it still does not
// follow the record to the dongle picked meanwhile.
TEST_F(PinFollowsAddressEndToEndTest, APinThatCouldNotBeReadDoesNotFollowTheRecord)
{
    // A first run stores the PIN for the protected dongle.
    start();
    ASSERT_TRUE(advanceUntil(300, [&] { return controlling(protectedDongle()) && pinCommands(protectedDongle()) > 0; }))
        << "never controlled";
    quit();
    ASSERT_EQ(secrets->inner.read(QStringLiteral("dongle_pin_0")).value(), kPin.toUtf8());
    restartProcess();

    // The next run starts on a locked keyring, and the user picks the other dongle.
    secrets->locked = true;
    start();
    advance(120);
    // The settings are read again during a run (a verification, a forgotten dongle): the PIN that
    // cannot be read is said once.
    for (int read = 0; read < 3; ++read)
        SettingsStore::shared().readSettings();
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const auto& line) { return line.text.contains(QLatin1String("Dongle PIN 0 could not be read")); }),
        1);
    pickOtherDongle();
    ASSERT_TRUE(advanceUntil(120, [&] { return controlling(otherDongle()); })) << "the pick was not taken";
    advance(60);
    quit();
    restartProcess();

    // Unlocked at the next start, with only the other dongle in reach: the application goes back
    // to the dongle its record names, and the user picks it again, which keeps the record.
    secrets->locked = false;
    start(false);
    advance(120);
    ASSERT_TRUE(SettingsStore::shared().currentSettings());
    EXPECT_FALSE(SettingsStore::shared().currentSettings()->lastSuccessfulPin);
    pickOtherDongle();
    ASSERT_TRUE(advanceUntil(120, [&] { return controlling(otherDongle()); })) << "the pick was not taken";
    ASSERT_TRUE(dropAndReconnect(otherDongle())) << "the link to the picked dongle never came back";
    EXPECT_EQ(pinCommands(otherDongle()), 0) << rig->field().commands(otherDongle()).join(' ').toStdString();
    EXPECT_FALSE(secrets->inner.read(QStringLiteral("dongle_pin_0")).value()) << "the other dongle's PIN is gone";
}

} // namespace
