/*
 * Runs the shared settings store against user defaults, a secret store, and log and console
 * captures, and checks what each of them holds afterwards. Settings are kept as two copies under
 * the keys settings and VoltaroSettings with a version number beside them, while a dongle PIN goes
 * to the secret store and is joined to its record on reading. A typical test puts bytes under both
 * keys with storeBoth, calls readSettings, and compares the returned list, the stored bytes and
 * the console lines. Reading can itself write, to repair a record, refresh the version or move a
 * PIN, so the order of reads and saves matters in many tests. The later tests open several app
 * contexts over the same files to imitate separate runs of the program.
 */
#include "common/settings_store.h"

#include "common/log_capture.h"
#include "common/notification_names.h"
#include "platform/format/json.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/file_secret_store.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"
#include "support/neutral_services.h"
#include "support/virtual_time.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace voltaro {
namespace {

// The captures begin with the fixture, so lines from a test's own setup count too; a test that
// looks for a line produced by one particular step clears them just before it. defaults() and
// store() ask for the shared instance at each call instead of keeping a reference, so they follow
// the app context in force.
class SettingsStoreTest : public test::VirtualTimeTest {
protected:
    // Runs before the test body, so the neutral services are in place before the first use of the
    // store. Tests that need their own secret store replace it afterwards through AppContext.
    SettingsStoreTest() { test::installNeutralServices(); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    SettingsStore& store() { return SettingsStore::shared(); }

    // Uses the store's own encoder, so tests can compare stored bytes for equality and not just
    // decoded values.
    static QByteArray encoded(const SettingsArray& list) { return SettingsStore::encodeSettings(list); }

    // Sets the two copies separately so that a test can damage one and leave the other. A version
    // of nullopt leaves the stored version number as it is and does not remove it; a test that
    // wants no version has to remove the key itself.
    void storeBoth(const QByteArray& first, const QByteArray& second, std::optional<int> version)
    {
        defaults().set(QStringLiteral("settings"), first);
        defaults().set(QStringLiteral("VoltaroSettings"), second);
        if (version)
            defaults().set(QStringLiteral("VoltaroSettingsVersion"), *version);
    }

    // Tells a write by the line writeSettings prints. It stays true until console_ is cleared, and
    // it does not notice saveSettings, which stores without printing anything.
    bool wroteSettings() const { return console_.lines().contains("📱 SETTINGS: Successfully saved settings"); }

    // Log lines carry a category and a level, which some tests check; the console capture is
    // compared as plain text.
    test::LogCapture log_;
    test::ConsoleCapture console_;
};

TEST_F(SettingsStoreTest, FirstStartWritesOneDefaultRecord)
{
    // With neither key present there is nothing to preserve, so the default record is written out
    // at once. Data that is present but undecodable is treated differently: see
    // UnusableStoredDataGivesDefaultsAndIsLeftAlone.
    const SettingsArray list = store().readSettings();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], SettingsStruct {});
    // The version key is still absent when this line is printed, hence 0; the same read then
    // stores 1.
    EXPECT_TRUE(console_.lines().contains("📱 SETTINGS: Current settings version: 0, expected: 1"));
    EXPECT_EQ(defaults().dataForKey("settings"), encoded(list));
    EXPECT_EQ(defaults().dataForKey("VoltaroSettings"), encoded(list));
    EXPECT_EQ(defaults().integerForKey("VoltaroSettingsVersion"), 1);
}

TEST_F(SettingsStoreTest, FallsBackToTheSecondCopyAndWritesItIntoBoth)
{
    SettingsStruct record;
    record.chargeLimit = 77;
    const QByteArray good = encoded({record});
    // The version is already 1, so the repair of the first copy cannot be put down to a version
    // mismatch.
    storeBoth("not json", good, 1);

    const SettingsArray list = store().readSettings();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].chargeLimit, 77);
    // Compared byte for byte: the good second copy replaces the broken first one and is not
    // changed on the way.
    EXPECT_EQ(defaults().dataForKey("settings"), good);
    EXPECT_EQ(defaults().dataForKey("VoltaroSettings"), good);
}

TEST_F(SettingsStoreTest, UnusableStoredDataGivesDefaultsAndIsLeftAlone)
{
    // An empty optional means the key is absent, which is a different starting point from a key
    // holding empty or broken bytes.
    struct Case {
        const char* name;
        std::optional<QByteArray> first;
        std::optional<QByteArray> second;
    };
    const Case cases[] = {
        {"both not JSON", QByteArray("garbage"), QByteArray("{")},
        {"empty array only", QByteArray("[]"), std::nullopt},
        {"an element that is no record", QByteArray(R"([{"colour": "blue"}])"), std::nullopt},
    };
    for (const auto& c : cases) {
        // The defaults outlive a loop pass, so a case with no second copy would otherwise still
        // see the one from the case before.
        defaults().removeObject("settings");
        defaults().removeObject("VoltaroSettings");
        if (c.first)
            defaults().set("settings", *c.first);
        if (c.second)
            defaults().set("VoltaroSettings", *c.second);
        console_.clear();

        // No version is set in this test. A missing version makes the store write back readable
        // copies, but here nothing could be decoded, and writing would replace the user's bytes
        // with defaults.
        const SettingsArray list = store().readSettings();
        ASSERT_EQ(list.size(), 1u) << c.name;
        EXPECT_EQ(list[0], SettingsStruct {}) << c.name;
        EXPECT_FALSE(wroteSettings()) << c.name;
        // When the case has no copy for a key, this expects the key to be still absent after the
        // read, not filled with defaults.
        EXPECT_EQ(defaults().dataForKey("settings"), c.first) << c.name;
        EXPECT_EQ(defaults().dataForKey("VoltaroSettings"), c.second) << c.name;
    }
}

TEST_F(SettingsStoreTest, StoredSettingsThatAreNotUsedAsTheyStandAreKeptAsideAndLogged)
{
    // Whatever replaces the user's stored settings, by defaults now or by a repaired record
    // written back, leaves a copy of the stored bytes next to the store and says so in the log.
    SettingsStruct outOfRange;
    outOfRange.chargeLimit = 150;
    // A double ends near 1.8e308, so 1e400 cannot be set through the struct and has to be edited
    // into the encoded text. The replacement depends on the default limit being 90 and on the
    // exact spacing of the encoder; QByteArray::replace does nothing when the pattern is missing,
    // and the assertion below stops the test then instead of letting it run on an undamaged
    // record.
    QByteArray beyondDouble = encoded({SettingsStruct {}});
    beyondDouble.replace("\"chargeLimit\":90", "\"chargeLimit\":1e400");
    ASSERT_TRUE(beyondDouble.contains("1e400"));
    struct Case {
        const char* name;
        QByteArray stored;
        const char* logged;
    };
    // The expected texts separate three stages: bytes that do not decode at all, a record that
    // decodes as JSON but lacks keys, and a complete record with a value outside its range.
    const Case cases[] = {
        {"not JSON", "garbage", "could not be decoded"},
        {"an element that is no record", R"([7])", "could not be decoded"},
        {"record lacking a key", R"([{"chargeLimit": 90}])", "could not be read"},
        {"number beyond a double", beyondDouble, "could not be decoded"},
        {"nested too deep", QByteArray(5000, '[') + QByteArray(5000, ']'), "could not be decoded"},
        {"record out of range", encoded({outOfRange}), "record 0 out of range"},
    };
    // The copies are written beside the defaults file, and their names begin with its name, the
    // settings key and the word corrupt.
    QDir configDir = QFileInfo(defaults().filePath()).absoluteDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies from the previous case would spoil the count of exactly one below.
        for (const QString& old : configDir.entryList({"*.corrupt-*"}))
            configDir.remove(old);
        log_.clear();
        storeBoth(c.stored, c.stored, 1);

        EXPECT_NO_THROW(store().readSettings());
        // For undecodable bytes the stored data is still there on this second read, so the store
        // has to recognise it as already kept. For the out-of-range record the first read has
        // written the repaired value back, and the second finds nothing wrong.
        store().readSettings(); // a second read keeps no second copy

        // Both keys held the same damaged bytes, and one copy under the name of the first key is
        // enough for them.
        const QStringList copies = configDir.entryList({"defaults.json.settings.corrupt-*"});
        ASSERT_EQ(copies.size(), 1);
        QFile copy(configDir.filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), c.stored);
        EXPECT_TRUE(configDir.entryList({"defaults.json.VoltaroSettings.corrupt-*"}).isEmpty()); // same bytes
        const auto lines = log_.lines();
        // Counts lines that have the settings category, the reason and the name of the copy
        // together. Exactly one is expected although the settings were read twice, so a damaged
        // store does not fill the log.
        const auto logged = std::count_if(lines.begin(), lines.end(), [&](const test::LogCapture::Line& line) {
            return line.category == LogCategory::settings && line.text.contains(c.logged)
                && line.text.contains(copies.first());
        });
        EXPECT_EQ(logged, 1);
    }
}

// One field that cannot be read costs that field alone: it takes its default, the rest of the
// record (the limit, the dongle it belongs to) stays, and a copy of what was stored is kept.
TEST_F(SettingsStoreTest, AFieldThatCannotBeReadCostsOnlyThatField)
{
    // The three fields set here differ from the defaults, so a record replaced as a whole by
    // defaults would fail the comparison further down.
    SettingsStruct record;
    record.chargeLimit = 66;
    record.deviceName = QStringLiteral("Desk");
    record.deviceAddress = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F"));
    // Kept as a JSON tree so that each case can swap or erase a single field and leave the others
    // as they were encoded.
    const json::Json stored = json::encode(SettingsArray {record});
    struct Case {
        const char* name;
        const char* field;
        json::Json value; // null with `remove` set: the key is left out
        bool remove = false;
    };
    const Case cases[] = {
        {"a limit with a fraction", "chargeLimit", 77.7},
        {"a limit in words", "chargeLimit", "eighty"},
        {"a limit of null", "chargeLimit", nullptr},
        {"a PIN stored as a number", "lastSuccessfulPin", 1234},
        {"an address that is no UUID", "deviceAddress", "not-a-uuid"},
        {"a list that is no list", "weekScheduleArray", "monday"},
        {"a key left out", "heartbeatTimerInterval", nullptr, true},
    };
    const QDir configDir = QFileInfo(defaults().filePath()).absoluteDir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& old : configDir.entryList({"*.corrupt-*"}))
            QFile::remove(configDir.filePath(old));
        // A fresh copy for each case, so that the damage does not add up across the loop.
        json::Json damaged = stored;
        if (c.remove)
            damaged[0].erase(c.field);
        else
            damaged[0][c.field] = c.value;
        const QByteArray bytes = QByteArray::fromStdString(damaged.dump());
        storeBoth(bytes, bytes, 1);
        log_.clear();

        const SettingsArray list = store().readSettings();
        ASSERT_EQ(list.size(), 1u);
        SettingsStruct expected = record;
        // This local hides the fixture's defaults() method for the rest of the loop body, which is
        // why the stored data is reached through this-> below.
        const SettingsStruct defaults;
        const std::string field = c.field;
        // A limit of 77.7 is not rounded to 77: it counts as unreadable and becomes the default,
        // 90. The PIN and heartbeat cases need no branch, since the record already holds the
        // default for both.
        if (field == "chargeLimit")
            expected.chargeLimit = defaults.chargeLimit;
        else if (field == "deviceAddress")
            expected.deviceAddress.reset();
        else if (field == "weekScheduleArray")
            expected.weekScheduleArray = defaults.weekScheduleArray;
        expected.compactStatusCardOrder = list[0].compactStatusCardOrder; // filled in by the repair
        EXPECT_EQ(list[0], expected);
        // Written back readable, and the stored bytes kept in a copy.
        EXPECT_EQ(SettingsStore::decodeSettings(*this->defaults().dataForKey("settings"))[0].deviceName, "Desk");
        const QStringList copies = configDir.entryList({"defaults.json.settings.corrupt-*"});
        ASSERT_EQ(copies.size(), 1);
        QFile copy(configDir.filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), bytes);
        // The log gives the position of the record and the key, for example record 0 and
        // chargeLimit, so the lost value can be looked up in the kept copy.
        EXPECT_TRUE(log_.contains(QStringLiteral("record 0: ") + QString::fromLatin1(c.field)))
            << "the log names the field";
    }
}

TEST_F(SettingsStoreTest, AgreeingCopiesAreWrittenBackOnlyWhenTheVersionIsOff)
{
    const QByteArray data = encoded({SettingsStruct {}});
    storeBoth(data, data, 1);
    store().readSettings();
    EXPECT_FALSE(wroteSettings());

    storeBoth(data, data, std::nullopt);
    // storeBoth with nullopt keeps the 1 stored earlier, so the key has to go explicitly for the
    // version to be off.
    defaults().removeObject("VoltaroSettingsVersion");
    store().readSettings();
    EXPECT_TRUE(wroteSettings());
    console_.clear();
    // The write above also stored the version, so this read finds nothing to correct; without
    // that, the settings would be written on every read.
    store().readSettings();
    EXPECT_FALSE(wroteSettings());
}

TEST_F(SettingsStoreTest, OutOfRangeRecordIsRepairedAndWrittenBack)
{
    SettingsStruct record;
    // Two values are out of range in opposite directions: 150 is above the range and is cut to
    // 100, while -4 is below it and takes the default, 3.
    record.chargeLimit = 150;
    record.allowedChargeDrop = -4;
    storeBoth(encoded({record}), encoded({record}), 1);

    const SettingsArray list = store().readSettings();
    EXPECT_EQ(list[0].chargeLimit, 100);
    EXPECT_EQ(list[0].allowedChargeDrop, 3) << "the default, not 0: charging would stop and start at every reading";
    const QStringList lines = console_.lines();
    // Only the limit is reported, because validation stops at the first broken rule. The drop of
    // -4 is repaired in the same pass without a line of its own.
    EXPECT_TRUE(lines.contains("SettingsStruct: Invalid chargeLimit: 150"));
    EXPECT_TRUE(lines.contains("📱 SETTINGS: Settings[0] failed validation, attempting migration"));
    EXPECT_TRUE(lines.contains("📱 SETTINGS: Saving migrated settings"));
    EXPECT_EQ(SettingsStore::decodeSettings(*defaults().dataForKey("settings"))[0].chargeLimit, 100);
}

TEST_F(SettingsStoreTest, ChangesRunTheObserverButReachTheStoreOnlyOnSave)
{
    // Puts the list in memory only; the check for an absent settings key below would fail if this
    // or modifyCurrent wrote anything.
    store().setSettings({SettingsStruct {}});
    console_.clear();
    EXPECT_TRUE(store().modifyCurrent([](SettingsStruct& s) { s.chargeLimit = 60; }));
    // The observer prints the count and the power mode of the record whatever field was changed;
    // here that was the limit.
    EXPECT_EQ(console_.lines(),
        (QStringList {"🔋 SETTINGS TRACKING: settings array changed, count: 1",
            "🔋 SETTINGS TRACKING: settings[0].powerDeliveryMode = 2"}));
    EXPECT_FALSE(defaults().contains("settings"));
    // The list has one record, so index 3 must give false without running the callback; FAIL
    // inside it catches a call that should not happen.
    EXPECT_FALSE(store().modify(3, [](SettingsStruct&) { FAIL() << "out of range"; }));

    console_.clear();
    store().saveSettings(store().settings());
    EXPECT_TRUE(console_.lines().isEmpty());
    EXPECT_EQ(SettingsStore::decodeSettings(*defaults().dataForKey("VoltaroSettings"))[0].chargeLimit, 60);
    // saveSettings stores the version together with the data, so the next read does not take these
    // settings for ones of an older version.
    EXPECT_EQ(defaults().integerForKey("VoltaroSettingsVersion"), 1);
}

TEST_F(SettingsStoreTest, CorruptionCheckRepairsInPlaceOrResetsWithANotification)
{
    // Counting the notifications is how the test tells a repair in place, which is silent to
    // observers, from a reset, which announces itself.
    int resets = 0;
    auto token = NotificationCenter::shared().addObserver(
        Notifications::settingsWereReset, [&](const Notification&) { ++resets; });

    // Valid: nothing is written or posted.
    store().setSettings({SettingsStruct {}});
    console_.clear();
    store().checkForCorruptedSettings();
    EXPECT_FALSE(wroteSettings());
    EXPECT_EQ(resets, 0);

    // Invalid record: repaired in place and written.
    store().modifyCurrent([](SettingsStruct& s) { s.allowedChargeDrop = 99; });
    store().checkForCorruptedSettings();
    // 99 is brought down to the top of the range, 50, and the record stays in the list with its
    // other values.
    EXPECT_EQ(store().settings()[0].allowedChargeDrop, 50);
    EXPECT_TRUE(wroteSettings());
    EXPECT_EQ(resets, 0);

    // Empty: reset to one default record, written, and announced.
    store().setSettings({});
    // The repair above has already printed the save line; without clearing, the check for a write
    // after the reset would pass on that old line.
    console_.clear();
    store().checkForCorruptedSettings();
    ASSERT_EQ(store().settings().size(), 1u);
    EXPECT_TRUE(console_.lines().contains("📱 SETTINGS: Settings integrity check failed, resetting to defaults"));
    EXPECT_TRUE(wroteSettings());
    EXPECT_EQ(resets, 1);
}

TEST_F(SettingsStoreTest, ANonFiniteNumberIsLoggedAndDoesNotBlockLaterSaves)
{
    SettingsStruct record;
    record.chargeLimit = 42;
    // JSON has no way to write NaN, so this one number would make the encoding of the whole list
    // fail.
    record.devicePowerProfiles[0].data[0].watts = std::nan("");
    store().saveSettings({record});

    EXPECT_TRUE(log_.contains("ERROR: Settings could not be encoded"));
    // The error is the first thing logged and has the level essential.
    EXPECT_EQ(log_.lines().front().level, LogLevel::essential);
    const SettingsArray stored = SettingsStore::decodeSettings(*defaults().dataForKey("settings"));
    // The save goes ahead with only the bad number replaced, by 0.0, so the limit of 42 changed at
    // the same time is not lost.
    EXPECT_EQ(stored[0].chargeLimit, 42);
    EXPECT_EQ(stored[0].devicePowerProfiles[0].data[0].watts, 0.0);

    // The record in the test still holds its NaN, so the second call meets the same problem
    // through writeSettings, the other way to the store. Clearing first makes sure that the error
    // is logged again and not left over.
    log_.clear();
    store().writeSettings({record});
    EXPECT_TRUE(console_.lines().contains("📱 SETTINGS: Successfully saved settings"));
    EXPECT_TRUE(log_.contains("ERROR: Settings could not be encoded"));
}

TEST_F(SettingsStoreTest, DonglePinLivesInTheSecretStoreOnly)
{
    // The test keeps its own pointer to the secret store so it can look at the entries directly,
    // without going through the settings store.
    auto secrets = std::make_shared<InMemorySecretStore>();
    AppContext::current().set<SecretStore>(secrets);
    SettingsStruct record;
    record.lastSuccessfulPin = QStringLiteral("123456");

    store().writeSettings({record});
    EXPECT_FALSE(defaults().dataForKey("settings")->contains("123456"));
    // The key ends in the position of the record in the list, so record 0 has its PIN under
    // dongle_pin_0.
    EXPECT_EQ(secrets->read("dongle_pin_0").value(), QByteArray("123456"));
    EXPECT_EQ(store().readSettings()[0].lastSuccessfulPin, QStringLiteral("123456"));

    // A PIN stored in clear by an older version moves to the secret store on the next read.
    ASSERT_TRUE(secrets->remove("dongle_pin_0").ok());
    // Encoded straight from the record, so the text holds the PIN as a readable value.
    const QByteArray clear = json::serialize(json::encode(SettingsArray {record}));
    storeBoth(clear, clear, 1);
    EXPECT_EQ(store().readSettings()[0].lastSuccessfulPin, QStringLiteral("123456"));
    EXPECT_FALSE(defaults().dataForKey("VoltaroSettings")->contains("123456"));
    EXPECT_EQ(secrets->read("dongle_pin_0").value(), QByteArray("123456"));

    // A readable secret store and a record with no PIN mean the PIN was given up, so saving
    // deletes the entry. The tests further down cover the cases where a missing PIN must not be
    // read that way.
    record.lastSuccessfulPin.reset();
    store().saveSettings({record});
    EXPECT_FALSE(secrets->read("dongle_pin_0").value().has_value());
}

// Two runs of the program: a fresh context (fresh shared instances) over the same files.
TEST_F(SettingsStoreTest, APinStoredByOneRunIsReadByTheNext)
{
    const QString secretsFile = AppDirectories::stateDir() + QStringLiteral("/secrets");
    {
        // The block closes the first context before the second opens, so only what reached the
        // files can carry the PIN across. The secret store is set before the first use of the
        // settings store in each context.
        ScopedAppContext firstRun;
        AppContext::current().set<SecretStore>(std::make_shared<FileSecretStore>(secretsFile));
        SettingsStruct record;
        record.lastSuccessfulPin = QStringLiteral("424242");
        SettingsStore::shared().writeSettings({record});
    }
    ScopedAppContext secondRun;
    AppContext::current().set<SecretStore>(std::make_shared<FileSecretStore>(secretsFile));
    EXPECT_EQ(SettingsStore::shared().readSettings()[0].lastSuccessfulPin, QStringLiteral("424242"));
    EXPECT_FALSE(UserDefaults::standard().dataForKey("settings")->contains("424242"));
}

// Two runs again: the first stores a PIN, and the second finds a settings file it cannot use. The
// settings start over; the PIN, whose dongle the lost file named, is not deleted by their saves.
TEST_F(SettingsStoreTest, SettingsThatCannotBeReadNeverCostAPin)
{
    const QString secretsFile = AppDirectories::stateDir() + QStringLiteral("/secrets");
    const QString defaultsFile = AppDirectories::configDir() + QStringLiteral("/defaults.json");
    {
        ScopedAppContext firstRun;
        AppContext::current().set<SecretStore>(std::make_shared<FileSecretStore>(secretsFile));
        SettingsStruct record;
        record.lastSuccessfulPin = QStringLiteral("424242");
        SettingsStore::shared().writeSettings({record});
    }
    // The empty array is a marker and is not written: it selects the case where a folder takes the
    // place of the defaults file.
    for (const QByteArray& damage : {QByteArray("{ not json"), QByteArray()}) {
        SCOPED_TRACE(damage.isEmpty() ? "a folder where the file was" : "not JSON");
        QFile::remove(defaultsFile);
        if (damage.isEmpty()) {
            // Creates a folder at the file's own path, so the defaults can be neither read from
            // nor written to that path.
            ASSERT_TRUE(QDir().mkpath(defaultsFile));
        } else {
            QFile file(defaultsFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damage);
        }
        ScopedAppContext nextRun;
        auto secrets = std::make_shared<FileSecretStore>(secretsFile);
        AppContext::current().set<SecretStore>(secrets);
        SettingsStore& settings = SettingsStore::shared();
        // Takes the defaults that came back as the current settings, which then have no PIN
        // because they name no dongle.
        settings.setSettings(settings.readSettings());
        EXPECT_FALSE(settings.settings()[0].lastSuccessfulPin);
        settings.saveSettings(settings.settings());
        settings.writeSettings(settings.settings());
        UserDefaults::standard().synchronize();
        EXPECT_EQ(secrets->read("dongle_pin_0").value(), QByteArray("424242"));
        // Needed for the folder, which QFile::remove cannot delete. A plain file at this path is
        // left to the removal at the start of the next pass.
        QDir(defaultsFile).removeRecursively();
    }
}

// Two runs, then a third: the first stores the PIN of a bound dongle; the second finds a defaults
// file damaged in its every value (the settings and the PIN's owner with them), starts over and
// binds the same dongle again, reading and saving as the program does; the third finds the PIN
// with its dongle. The PIN is in the secret store throughout.
TEST_F(SettingsStoreTest, ADamagedDefaultsFileNeverCostsAPin)
{
    const QString secretsFile = AppDirectories::stateDir() + QStringLiteral("/secrets");
    const QString defaultsFile = AppDirectories::configDir() + QStringLiteral("/defaults.json");
    const auto dongle = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F"));
    // Gives a null value when the file cannot be opened; contains is false on null, so the
    // assertion on the owner's key then stops the test.
    auto readDefaultsFile = [&] {
        QFile file(defaultsFile);
        return file.open(QIODevice::ReadOnly) ? nlohmann::json::parse(file.readAll().toStdString()) : nlohmann::json();
    };
    // ASSERT_TRUE returns from the enclosing function with no value, so it can be used only
    // because this lambda returns void.
    auto writeDefaultsFile = [&](const nlohmann::json& root) {
        QFile file(defaultsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(root.dump()));
    };
    struct Case {
        const char* name;
        std::function<void(nlohmann::json& stored)> damage; // one value of the stored file
        bool keptAside; // the store keeps a copy of the file
    };
    // Each stored value is an object with a type under t and the value under v. The first case
    // puts an array such as [true] where the value belongs, which makes the file count as damaged
    // and be copied. The second gives a well-formed int of 7, which reads without complaint but is
    // not the type the settings expect, so no copy is made.
    const Case cases[] = {
        {"every value unreadable", [](nlohmann::json& v) { v["v"] = nlohmann::json::array({true}); }, true},
        {"every value of another type",
            [](nlohmann::json& v) {
                v = {{"t", "int"}, {"v", 7}};
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no files at all; a PIN or an owner left by the previous one would
        // hide a loss.
        QFile::remove(defaultsFile);
        QFile::remove(secretsFile);
        {
            ScopedAppContext firstRun;
            AppContext::current().set<SecretStore>(std::make_shared<FileSecretStore>(secretsFile));
            SettingsStruct record;
            record.bindDeviceAddress(dongle);
            record.lastSuccessfulPin = QStringLiteral("424242");
            SettingsStore::shared().writeSettings({record});
            // Writing stores the PIN; it is this read that records the dongle's address beside it,
            // under dongle_pin_address_0.
            SettingsStore::shared().readSettings(); // the owner is written down
        }
        nlohmann::json root = readDefaultsFile();
        ASSERT_TRUE(root.contains("dongle_pin_address_0"));
        // Damages each top-level entry of the file, so the settings, their version and the PIN's
        // owner are lost together and none can help to restore another.
        for (auto& [key, value] : root.items())
            c.damage(value);
        writeDefaultsFile(root);
        {
            ScopedAppContext secondRun;
            auto secrets = std::make_shared<FileSecretStore>(secretsFile);
            AppContext::current().set<SecretStore>(secrets);
            SettingsStore& settings = SettingsStore::shared();
            settings.setSettings(settings.readSettings());
            EXPECT_FALSE(settings.settings()[0].deviceAddress) << "the settings start over";
            EXPECT_EQ(QDir(AppDirectories::configDir()).entryList({"defaults.json.corrupt-*"}).isEmpty(), !c.keptAside);
            // A second read before any dongle is bound: the record still names none, and that must
            // not count as giving up the PIN.
            settings.setSettings(settings.readSettings());
            // The record names the dongle again but has no PIN yet, so the save that follows must
            // not take the empty field for a wish to delete the secret.
            settings.modify(0, [&](SettingsStruct& r) { r.bindDeviceAddress(dongle); });
            settings.saveSettings(settings.settings());
            settings.setSettings(settings.readSettings());
            settings.writeSettings(settings.settings());
            UserDefaults::standard().synchronize();
            EXPECT_EQ(secrets->read("dongle_pin_0").value(), QByteArray("424242"));
        }
        ScopedAppContext thirdRun;
        AppContext::current().set<SecretStore>(std::make_shared<FileSecretStore>(secretsFile));
        EXPECT_EQ(SettingsStore::shared().readSettings()[0].lastSuccessfulPin, QStringLiteral("424242"));
        // The pattern covers copies of the whole file and copies of a single key, so the check for
        // kept copies in the next case starts clean.
        for (const QString& copy : QDir(AppDirectories::configDir()).entryList({"defaults.json*.corrupt-*"}))
            QFile::remove(AppDirectories::configDir() + QLatin1Char('/') + copy);
    }
}

// An owner's address garbled in place: unknown, not "no dongle"; the record that names the dongle
// keeps its PIN.
TEST_F(SettingsStoreTest, AGarbledPinOwnerLeavesThePinWithItsRecord)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    AppContext::current().set<SecretStore>(secrets);
    SettingsStruct record;
    record.bindDeviceAddress(QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F")));
    record.lastSuccessfulPin = QStringLiteral("123456");
    store().writeSettings({record});
    // The last group has 8 digits instead of 12, so the text does not parse as a UUID.
    defaults().set(QStringLiteral("dongle_pin_address_0"), QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D"));

    EXPECT_EQ(store().readSettings()[0].lastSuccessfulPin, QStringLiteral("123456"));
    EXPECT_EQ(secrets->read("dongle_pin_0").value(), QByteArray("123456"));
    // Reading writes the owner again in full, taken from the address in the record.
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("dongle_pin_address_0")),
        QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F"));
}

// A record whose dongle address cannot be read names no dongle: its PIN stays stored for the
// dongle it was kept for (and comes back with that dongle); only a record that names another
// dongle lets it go.
TEST_F(SettingsStoreTest, APinGoesOnlyWhenItsRecordNamesAnotherDongle)
{
    auto secrets = std::make_shared<InMemorySecretStore>();
    AppContext::current().set<SecretStore>(secrets);
    SettingsStruct record;
    record.deviceAddress = QUuid::fromString(QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F"));
    record.lastSuccessfulPin = QStringLiteral("123456");
    store().writeSettings({record});
    // The stored record has no PIN in its text, so a PIN that comes back from a read can only have
    // come from the secret store.
    auto storeRecordWithAddress = [&](const json::Json& address) {
        SettingsStruct withoutPin = record;
        withoutPin.lastSuccessfulPin.reset();
        json::Json stored = json::encode(SettingsArray {withoutPin});
        stored[0]["deviceAddress"] = address;
        const QByteArray bytes = QByteArray::fromStdString(stored.dump());
        storeBoth(bytes, bytes, 1);
    };

    storeRecordWithAddress("not-a-uuid");
    const SettingsArray read = store().readSettings();
    EXPECT_FALSE(read[0].deviceAddress);
    EXPECT_FALSE(read[0].lastSuccessfulPin) << "not this record's to use";
    store().saveSettings(read);
    store().writeSettings(read);
    EXPECT_EQ(secrets->read("dongle_pin_0").value(), QByteArray("123456")) << "nor to remove";
    // The store remembers by position that this record's address could not be read, which keeps it
    // apart from a record that really has no dongle.
    EXPECT_TRUE(store().addressWasUnreadable(0));

    storeRecordWithAddress("5A3E0000-0000-4000-8000-0A1B2C3D4E5F");
    EXPECT_EQ(store().readSettings()[0].lastSuccessfulPin, QStringLiteral("123456")) << "back with its dongle";

    // A valid address that differs in its last two digits, 60 instead of 5F, and so names another
    // dongle. The read alone removes the PIN; no save comes in between.
    storeRecordWithAddress("5A3E0000-0000-4000-8000-0A1B2C3D4E60");
    EXPECT_FALSE(store().readSettings()[0].lastSuccessfulPin);
    EXPECT_FALSE(secrets->read("dongle_pin_0").value().has_value()) << "another dongle's record lets it go";
}

// A keyring that is locked when the settings are read: the PIN is unknown, not gone, so saving
// the settings leaves it in place.
TEST_F(SettingsStoreTest, ALockedSecretStoreNeverLosesThePin)
{
    // Only reading is blocked. Writes and removals still go through, so a save that wrongly
    // deleted the PIN would succeed and show up once the store is unlocked.
    struct LockableStore final : SecretStore {
        InMemorySecretStore inner;
        bool locked = false;
        Result<std::optional<QByteArray>> read(const QString& key) override
        {
            // An error is not the same answer as an empty value: empty says there is no PIN, the
            // error says that nobody knows.
            if (locked)
                return Error(ErrorKind::Locked, QStringLiteral("the keyring is locked"));
            return inner.read(key);
        }
        Result<void> write(const QString& key, const QByteArray& secret) override { return inner.write(key, secret); }
        Result<void> remove(const QString& key) override { return inner.remove(key); }
    };
    auto secrets = std::make_shared<LockableStore>();
    AppContext::current().set<SecretStore>(secrets);
    SettingsStruct record;
    record.lastSuccessfulPin = QStringLiteral("123456");
    store().writeSettings({record});

    secrets->locked = true;
    const SettingsArray read = store().readSettings();
    EXPECT_FALSE(read[0].lastSuccessfulPin);
    EXPECT_TRUE(log_.contains("Dongle PIN 0 could not be read: locked"));
    // Saves the very list that came back without a PIN, through both ways of storing, while the
    // state of the secret is unknown.
    store().saveSettings(read);
    store().writeSettings(read);
    secrets->locked = false;
    EXPECT_EQ(secrets->read("dongle_pin_0").value(), QByteArray("123456"));
    // The PIN itself must not appear in the log, not even beside the message about the failed
    // read.
    EXPECT_FALSE(log_.contains("123456"));

    // Once readable again, a record without a PIN does remove it.
    EXPECT_EQ(store().readSettings()[0].lastSuccessfulPin, QStringLiteral("123456"));
    // The successful read just before matters: it makes the PIN known again, so a record without
    // one now means removal.
    store().saveSettings({SettingsStruct {}});
    EXPECT_FALSE(secrets->read("dongle_pin_0").value().has_value());
}

// A PIN an older version kept in the settings file, read while the keyring refuses writes: it
// stays in the file until the keyring takes it, so quitting in between loses nothing.
TEST_F(SettingsStoreTest, APinFoundInClearStaysUntilTheSecretStoreTakesIt)
{
    // The opposite of the lockable store above: reads and removals work, and only writes fail, so
    // the PIN cannot be moved out of the settings.
    struct RefusingStore final : SecretStore {
        InMemorySecretStore inner;
        bool refuse = true;
        Result<std::optional<QByteArray>> read(const QString& key) override { return inner.read(key); }
        Result<void> write(const QString& key, const QByteArray& secret) override
        {
            if (refuse)
                return Error(ErrorKind::Locked, QStringLiteral("the keyring is locked"));
            return inner.write(key, secret);
        }
        Result<void> remove(const QString& key) override { return inner.remove(key); }
    };
    auto secrets = std::make_shared<RefusingStore>();
    AppContext::current().set<SecretStore>(secrets);
    SettingsStruct record;
    record.lastSuccessfulPin = QStringLiteral("123456");
    const QByteArray clear = json::serialize(json::encode(SettingsArray {record}));
    storeBoth(clear, clear, 1);

    SettingsArray read = store().readSettings();
    EXPECT_EQ(read[0].lastSuccessfulPin, QStringLiteral("123456"));
    store().saveSettings(read);
    EXPECT_TRUE(defaults().dataForKey("VoltaroSettings")->contains("123456")) << "not dropped while unmoved";

    secrets->refuse = false;
    // The same list is saved again without a new read. Once the secret store accepts the PIN, both
    // copies are rewritten without it.
    store().saveSettings(read);
    EXPECT_EQ(secrets->read("dongle_pin_0").value(), QByteArray("123456"));
    EXPECT_FALSE(defaults().dataForKey("VoltaroSettings")->contains("123456"));
    EXPECT_FALSE(defaults().dataForKey("settings")->contains("123456"));
}

TEST_F(SettingsStoreTest, ExternalRecorderTimesAreFixedAtFirstRead)
{
    const Date start = store().externalRecorderStartTime();
    advance(5);
    EXPECT_EQ(store().externalRecorderStartTime(), start);
    // The end time is asked for only after the clock has moved, so it lies 5 seconds after the
    // start; had both been fixed by the first call, the difference would be 0.
    EXPECT_EQ(store().externalRecorderEndTime().timeIntervalSince(start), 5.0);
}

} // namespace
} // namespace voltaro
