// The built program on stored state as a user's machine may hold it after a crash, a full disk or a
// hand edit: something that is not a file where a file should be, a settings record with one bad
// field, a file cut short, a log folder that cannot be written, no system bus. Each run must end
// on time, keep what can be kept, leave what it cannot read in place, and say each problem once.
#include "common/settings_struct.h"
#include "platform/format/json.h"
#include "support/program_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace voltaro {
namespace {

const QString kDemoDongle = QStringLiteral("5A3E0000-0000-4000-8000-0A1B2C3D4E5F");

// The demo's folders below a temporary home.
struct Demo {
    QTemporaryDir home;
    QString root() const
    {
        return home.filePath(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/voltaro/simulation");
    }
    QString config() const { return root() + QStringLiteral("/config"); }
    QString state() const { return root() + QStringLiteral("/state"); }
    QString defaults() const { return config() + QStringLiteral("/defaults.json"); }
    QString logFolder() const { return state() + QStringLiteral("/VoltaroLog"); }
};

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString output; // stdout and stderr
};

Outcome runDemo(Demo& demo, const QString& duration, QProcessEnvironment environment = {}, QStringList more = {})
{
    QProcess run;
    auto env = test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), demo.home);
    for (const QString& name : environment.keys())
        env.insert(name, environment.value(name));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        QStringList {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"),
            QStringLiteral("max"), QStringLiteral("--for"), duration}
            + more);
    Outcome outcome;
    outcome.finished = run.waitForFinished(180000);
    if (!outcome.finished) {
        run.kill();
        run.waitForFinished();
    }
    outcome.exitCode = run.exitCode();
    outcome.output = QString::fromUtf8(run.readAll());
    return outcome;
}

int countOf(const QString& output, const QString& text)
{
    return static_cast<int>(output.count(text));
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings record of a laptop that knows the demo dongle and holds it at 66 %, as JSON.
nlohmann::json boundRecord()
{
    SettingsStruct record;
    record.chargeLimit = 66;
    record.deviceName = QStringLiteral("Voltaro");
    record.deviceAddress = QUuid::fromString(kDemoDongle);
    record.lastConnectedDeviceUUID = record.deviceAddress;
    return json::encode(record);
}

// A defaults file as the program writes it, with `settings` (JSON text) under both keys, given
// here as the base64 text stored.
QByteArray defaultsFile(const QByteArray& settingsBase64)
{
    nlohmann::json root = nlohmann::json::object();
    root["settings"] = {{"t", "data"}, {"v", settingsBase64.toStdString()}};
    root["VoltaroSettings"] = {{"t", "data"}, {"v", settingsBase64.toStdString()}};
    root["VoltaroSettingsVersion"] = {{"t", "int"}, {"v", 1}};
    root["fleet_device_id"] = {{"t", "string"}, {"v", "dev-1"}};
    return QByteArray::fromStdString(root.dump());
}

QByteArray settingsText(const nlohmann::json& record)
{
    return QByteArray::fromStdString(nlohmann::json::array({record}).dump());
}

// The first settings record the program left in the defaults file.
nlohmann::json storedRecord(const Demo& demo)
{
    const auto root = nlohmann::json::parse(readFile(demo.defaults()).toStdString(), nullptr, false);
    if (!root.is_object() || !root.contains("settings"))
        return {};
    const auto text = QByteArray::fromBase64(QByteArray::fromStdString(root["settings"]["v"].get<std::string>()));
    const auto list = nlohmann::json::parse(text.toStdString(), nullptr, false);
    return list.is_array() && !list.empty() ? list[0] : nlohmann::json();
}

QStringList copiesOfDefaults(const Demo& demo)
{
    return QDir(demo.config()).entryList({QStringLiteral("defaults.json*.corrupt-*")});
}

QString logFilesText(const Demo& demo)
{
    QString text;
    for (const QString& name : QDir(demo.logFolder()).entryList({QStringLiteral("*.log")}))
        text += QString::fromUtf8(readFile(demo.logFolder() + QLatin1Char('/') + name));
    return text;
}

// Something that is not a regular file where a stored file should be, or a file larger than its
// contents ever grow: the start does not hang, memory does not grow, the thing stays as it was,
// one line says why, and the run goes on.
TEST(DamagedStoredStateEndToEndTest, WhatIsNotARegularFileIsLeftInPlaceAndSaidOnce)
{
    enum class Thing { fifo, devZero, oversized, folder, linkLoop, linkToFile };
    struct Case {
        const char* name;
        const char* file; // below the demo's root
        Thing thing;
        const char* said;
        qint64 size = 0; // of an oversized file: one byte more than it is read up to
    };
    const Case cases[] = {
        {"defaults as a FIFO", "config/defaults.json", Thing::fifo, "it is a FIFO, not a regular file"},
        {"defaults as /dev/zero", "config/defaults.json", Thing::devZero,
            "it is a character device, not a regular file"},
        {"history as a FIFO", "state/charge_history.json", Thing::fifo, "it is a FIFO, not a regular file"},
        {"history as a folder", "state/charge_history.json", Thing::folder, "it is a folder, not a regular file"},
        {"history as a link to itself", "state/charge_history.json", Thing::linkLoop,
            "Too many levels of symbolic links"},
        {"open period as /dev/zero", "state/charge_session.json", Thing::devZero,
            "it is a character device, not a regular file"},
        {"secrets as a FIFO", "state/secrets", Thing::fifo, "it is a FIFO, not a regular file"},
        {"secrets as /dev/zero", "state/secrets", Thing::devZero, "it is a character device, not a regular file"},
        {"defaults beyond 8 MiB", "config/defaults.json", Thing::oversized,
            "it is larger than 8388608 bytes, more than this file ever holds", 8388609},
        {"history beyond 8 MiB", "state/charge_history.json", Thing::oversized,
            "it is larger than 8388608 bytes, more than this file ever holds", 8388609},
        {"open period beyond 64 KiB", "state/charge_session.json", Thing::oversized,
            "it is larger than 65536 bytes, more than this file ever holds", 65537},
        {"secrets beyond 64 KiB", "state/secrets", Thing::oversized,
            "it is larger than 65536 bytes, more than this file ever holds", 65537},
        // The simulation's clock is written through no link: it would replace what the link points at.
        {"clock as a FIFO", "state/simulated_clock.json", Thing::fifo, "it is a FIFO, not a regular file"},
        {"clock as a link to /dev/zero", "state/simulated_clock.json", Thing::devZero,
            "it is a symbolic link, not a regular file"},
        {"clock as a link to a file", "state/simulated_clock.json", Thing::linkToFile,
            "it is a symbolic link, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Demo demo;
        const QString path = demo.root() + QLatin1Char('/') + QString::fromLatin1(c.file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        // A dongle is known, so that its PIN is looked up in the secrets file.
        if (QFileInfo(path).fileName() != QLatin1String("defaults.json"))
            writeFile(demo.defaults(), defaultsFile(settingsText(boundRecord()).toBase64()));
        switch (c.thing) {
        case Thing::fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Thing::devZero:
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case Thing::oversized: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(c.size));
            break;
        }
        case Thing::folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        case Thing::linkLoop:
            ASSERT_TRUE(QFile::link(path, path));
            break;
        case Thing::linkToFile:
            writeFile(demo.home.filePath(QStringLiteral("elsewhere")), "someone else's");
            ASSERT_TRUE(QFile::link(demo.home.filePath(QStringLiteral("elsewhere")), path));
            break;
        }

        const Outcome outcome = runDemo(demo, QStringLiteral("30m"));
        ASSERT_TRUE(outcome.finished) << "the run hung";
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output.right(3000).toStdString();
        // Said once, in the log files too (some of it before the terminal shows such lines).
        const QString said = QStringLiteral("Could not read %1 (%2)").arg(path, QString::fromLatin1(c.said));
        EXPECT_EQ(countOf(logFilesText(demo), said), 1) << logFilesText(demo).right(3000).toStdString();
        // The known dongle's PIN cannot be read from it either: said once, however often the
        // settings are read.
        if (QFileInfo(path).fileName() == QLatin1String("secrets")) {
            EXPECT_EQ(countOf(logFilesText(demo), QStringLiteral("Dongle PIN 0 could not be read")), 1);
        }
        // The run's new events cannot go into a history that cannot be read: said once on the
        // terminal with the cause, and the file is named at the end among those left unwritten.
        // The clock this run ends at is not written over it, and the end names the file.
        if (QFileInfo(path).fileName() == QLatin1String("simulated_clock.json")) {
            const QString ends = QStringLiteral("The run ends with what it last had for ");
            const qsizetype end = outcome.output.indexOf(ends);
            ASSERT_GE(end, 0) << outcome.output.right(3000).toStdString();
            EXPECT_TRUE(outcome.output.mid(end, outcome.output.indexOf(QLatin1Char('\n'), end) - end).contains(path));
        }
        if (QFileInfo(path).fileName() == QLatin1String("charge_history.json")) {
            EXPECT_EQ(countOf(outcome.output,
                          QStringLiteral("the new event could not be stored (%1 cannot be read: %2;")
                              .arg(path, QString::fromLatin1(c.said))),
                1)
                << outcome.output.right(3000).toStdString();
            const QString ends = QStringLiteral("The run ends with what it last had for ");
            const qsizetype end = outcome.output.indexOf(ends);
            ASSERT_GE(end, 0) << outcome.output.right(3000).toStdString();
            EXPECT_TRUE(outcome.output.mid(end, outcome.output.indexOf(QLatin1Char('\n'), end) - end).contains(path));
        }
        struct stat info { };
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        switch (c.thing) {
        case Thing::fifo:
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left in place";
            break;
        case Thing::devZero:
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << "left in place";
            break;
        case Thing::oversized:
            EXPECT_TRUE(S_ISREG(info.st_mode) && info.st_size == c.size) << "left in place";
            break;
        case Thing::folder:
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << "left in place";
            break;
        case Thing::linkLoop:
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << "left in place";
            break;
        case Thing::linkToFile:
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << "left in place";
            EXPECT_EQ(readFile(demo.home.filePath(QStringLiteral("elsewhere"))), "someone else's");
            break;
        }
        EXPECT_TRUE(outcome.output.contains(QStringLiteral("% | last "))) << "the run went on";
    }
}

// One bad field of the settings record costs that field alone: the limit and the dongle the
// record belongs to are kept, and a copy of what was stored is left next to it. A defaults file
// cut short keeps what came before the cut; data whose base64 text has stray characters is read.
TEST(DamagedStoredStateEndToEndTest, ADamagedSettingsRecordKeepsWhatCanBeRead)
{
    struct Case {
        const char* name;
        std::function<QByteArray()> contents; // of defaults.json
        bool limitKept; // else the field damaged is the limit, which takes its default
    };
    auto withField = [](const char* field, nlohmann::json value) {
        return [field, value] {
            nlohmann::json record = boundRecord();
            record[field] = value;
            return defaultsFile(settingsText(record).toBase64());
        };
    };
    const Case cases[] = {
        {"a limit with a fraction", withField("chargeLimit", 77.7), false},
        {"a limit in words", withField("chargeLimit", "eighty"), false},
        {"a limit of null", withField("chargeLimit", nullptr), false},
        {"a PIN stored as a number", withField("lastSuccessfulPin", 1234), true},
        {"an address that is no UUID", withField("lastConnectedDeviceUUID", "not-a-uuid"), true},
        {"the last byte missing", [] { return defaultsFile(settingsText(boundRecord()).toBase64()).chopped(1); }, true},
        {"stray characters in the base64 text",
            [] {
                QByteArray text = settingsText(boundRecord()).toBase64();
                text.insert(12, "!*");
                return defaultsFile(text);
            },
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Demo demo;
        writeFile(demo.defaults(), c.contents());

        const Outcome outcome = runDemo(demo, QStringLiteral("30m"));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output.right(3000).toStdString();
        const nlohmann::json record = storedRecord(demo);
        ASSERT_TRUE(record.is_object()) << readFile(demo.defaults()).toStdString();
        EXPECT_EQ(record.value("chargeLimit", -1), c.limitKept ? 66 : 90);
        EXPECT_EQ(record.value("deviceAddress", std::string()), kDemoDongle.toStdString()) << "still bound";
        EXPECT_FALSE(copiesOfDefaults(demo).isEmpty()) << "a copy of what was stored";
        const auto root = nlohmann::json::parse(readFile(demo.defaults()).toStdString(), nullptr, false);
        EXPECT_EQ(root.value("fleet_device_id", nlohmann::json()).value("v", std::string()), "dev-1");
    }
}

// A dongle address that cannot be read (no UUID, or null where the program never writes one) costs
// the address alone: the PIN stored for the dongle stays in the secret store (the record names no
// other dongle), the limit stays the user's, not the one a first start stores, and it is said.
TEST(DamagedStoredStateEndToEndTest, AnUnreadableDongleAddressCostsNeitherThePinNorTheLimit)
{
    const struct {
        const char* name;
        nlohmann::json address;
    } cases[] = {{"not a UUID", "not-a-uuid"}, {"null", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Demo demo;
        nlohmann::json record = boundRecord();
        record["chargeLimit"] = 85;
        record["deviceAddress"] = c.address;
        auto root = nlohmann::json::parse(defaultsFile(settingsText(record).toBase64()).toStdString());
        root["dongle_pin_address_0"] = {{"t", "string"}, {"v", kDemoDongle.toStdString()}};
        writeFile(demo.defaults(), QByteArray::fromStdString(root.dump()));
        const QByteArray secrets = QByteArray::fromStdString(
            nlohmann::json {{"dongle_pin_0", QByteArray("918273").toBase64().toStdString()}}.dump());
        writeFile(demo.state() + QStringLiteral("/secrets"), secrets);

        const Outcome outcome = runDemo(demo, QStringLiteral("30m"));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output.right(3000).toStdString();
        EXPECT_EQ(readFile(demo.state() + QStringLiteral("/secrets")), secrets) << "the PIN stays";
        EXPECT_EQ(storedRecord(demo).value("chargeLimit", -1), 85) << readFile(demo.defaults()).toStdString();
        EXPECT_FALSE(copiesOfDefaults(demo).isEmpty()) << "a copy of what was stored";
        EXPECT_TRUE(outcome.output.contains(QRegularExpression(
            QStringLiteral(R"(ERROR \(SETTINGS\): Stored settings under "\w+" held field\(s\) that could not be read )"
                           R"(\(record 0: deviceAddress)"))))
            << outcome.output.left(4000).toStdString();
    }
}

// A charge history whose every event is out of range (dates before the stored dates' origin,
// levels below 0) is kept aside and said as any damaged history is, on the terminal as in the log.
TEST(DamagedStoredStateEndToEndTest, AHistoryOutOfRangeIsKeptAsideAndSaid)
{
    Demo demo;
    writeFile(demo.defaults(), defaultsFile(settingsText(boundRecord()).toBase64()));
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < 4; ++i)
        events.push_back({{"date", -86400.0 * (4 - i)}, {"kind", i % 2 ? "chargingStopped" : "chargingStarted"},
            {"batteryLevel", -10 * (i + 1)}, {"target", 80}, {"lowPower", false}, {"serial", i + 1}});
    const QByteArray stored
        = QByteArray::fromStdString(nlohmann::json {{"chargeEventLog", events}, {"nextSerial", 5}}.dump());
    const QString history = demo.state() + QStringLiteral("/charge_history.json");
    writeFile(history, stored);

    const Outcome outcome = runDemo(demo, QStringLiteral("10m"));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.right(3000).toStdString();
    const QStringList copies = QDir(demo.state()).entryList({QStringLiteral("charge_history.json.corrupt-*")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(demo.state() + QLatin1Char('/') + copies.first()), stored);
    const QString said = QStringLiteral("Charge history: skipped 4 of 4 event(s) out of range");
    EXPECT_EQ(countOf(outcome.output, said), 1) << outcome.output.left(3000).toStdString();
    EXPECT_EQ(countOf(logFilesText(demo), said), 1);
    EXPECT_EQ(countOf(outcome.output, QStringLiteral("Charge history: kept the file as it was in ")), 1);
}

// A charge history cut short (its last byte lost) gives every event it holds, is written back
// whole, keeps a copy of the file as it was, and says so once, on the terminal as in the log.
TEST(DamagedStoredStateEndToEndTest, AHistoryCutShortKeepsWhatItHolds)
{
    Demo demo;
    writeFile(demo.defaults(), defaultsFile(settingsText(boundRecord()).toBase64()));
    // A history as the program writes it, of a first run.
    ASSERT_TRUE(runDemo(demo, QStringLiteral("1d")).finished);
    const QString history = demo.state() + QStringLiteral("/charge_history.json");
    const QByteArray whole = readFile(history);
    const auto stored = nlohmann::json::parse(whole.toStdString(), nullptr, false);
    ASSERT_TRUE(stored.is_object() && stored.contains("chargeEventLog")) << whole.left(500).toStdString();
    const std::size_t events = stored["chargeEventLog"].size();
    ASSERT_GE(events, 3u) << "a day brings charge events";
    writeFile(history, whole.chopped(1));

    const Outcome outcome = runDemo(demo, QStringLiteral("10m"));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.right(3000).toStdString();
    const auto after = nlohmann::json::parse(readFile(history).toStdString(), nullptr, false);
    ASSERT_TRUE(after.is_object());
    EXPECT_GE(after["chargeEventLog"].size(), events) << "every event read, none lost";
    const QStringList copies = QDir(demo.state()).entryList({QStringLiteral("charge_history.json.corrupt-*")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(demo.state() + QLatin1Char('/') + copies.first()), whole.chopped(1));
    const QString said = history + QStringLiteral(" ends after %1 bytes").arg(whole.size() - 1);
    EXPECT_EQ(countOf(outcome.output, said), 1) << outcome.output.left(3000).toStdString();
    EXPECT_EQ(countOf(logFilesText(demo), said), 1);
}

// A history or open period that cannot be read at all (not JSON from its first byte, empty, NUL
// bytes) is moved aside and the store starts empty: said once, on the terminal as in the log, as a
// file cut short is.
TEST(DamagedStoredStateEndToEndTest, AFileThatCannotBeReadAtAllIsMovedAsideAndSaidOnce)
{
    struct Case {
        const char* name;
        const char* file; // below the demo's state folder
        QByteArray contents;
    };
    const Case cases[] = {
        {"history of garbage", "charge_history.json", "garbage"},
        {"empty history", "charge_history.json", ""},
        {"history of NUL bytes", "charge_history.json", QByteArray(4096, '\0')},
        {"open period of garbage", "charge_session.json", "#!%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Demo demo;
        writeFile(demo.defaults(), defaultsFile(settingsText(boundRecord()).toBase64()));
        const QString path = demo.state() + QLatin1Char('/') + QString::fromLatin1(c.file);
        writeFile(path, c.contents);

        const Outcome outcome = runDemo(demo, QStringLiteral("10m"));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output.right(3000).toStdString();
        const QStringList aside = QDir(demo.state()).entryList({QString::fromLatin1(c.file) + ".corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(demo.state() + QLatin1Char('/') + aside.first()), c.contents);
        const QString said = QStringLiteral("Could not read %1 (").arg(path);
        const QString moved = QStringLiteral("moved it to %1/%2, starting empty").arg(demo.state(), aside.first());
        EXPECT_EQ(countOf(outcome.output, said), 1) << outcome.output.left(3000).toStdString();
        EXPECT_EQ(countOf(outcome.output, moved), 1);
        EXPECT_EQ(countOf(logFilesText(demo), moved), 1);
    }
}

// A secrets file that is a link to nothing (a volume not mounted) is said once and left as it is:
// its secrets are unknown, not absent.
TEST(DamagedStoredStateEndToEndTest, ASecretsFileLinkedToNothingIsSaidAndLeftAlone)
{
    Demo demo;
    writeFile(demo.defaults(), defaultsFile(settingsText(boundRecord()).toBase64()));
    const QString secrets = demo.state() + QStringLiteral("/secrets");
    const QString target = demo.home.filePath(QStringLiteral("unmounted/secrets"));
    ASSERT_TRUE(QDir().mkpath(demo.state()));
    ASSERT_TRUE(QFile::link(target, secrets));

    const Outcome outcome = runDemo(demo, QStringLiteral("30m"));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.right(3000).toStdString();
    const QString said
        = QStringLiteral("Could not read %1 (it is a link to %2, which is not there)").arg(secrets, target);
    EXPECT_EQ(countOf(logFilesText(demo), said), 1) << logFilesText(demo).right(3000).toStdString();
    EXPECT_EQ(QFileInfo(secrets).symLinkTarget(), target) << "left in place";
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing written through it";
}

// What was said before the log opened reaches the log files: a support reader sees it.
TEST(DamagedStoredStateEndToEndTest, ProblemsFoundBeforeTheLogOpenedAreInTheLog)
{
    Demo demo;
    writeFile(demo.defaults(), defaultsFile(settingsText(boundRecord()).toBase64()).chopped(1));
    const Outcome outcome = runDemo(demo, QStringLiteral("10m"));
    ASSERT_TRUE(outcome.finished);
    const QString logs = logFilesText(demo);
    EXPECT_TRUE(logs.contains(QStringLiteral("UserDefaults: ") + demo.defaults() + QStringLiteral(" is damaged")))
        << logs.left(3000).toStdString();
}

// A file the fast writer of a simulation replaces, left readable by others by an older version,
// is the user's alone afterwards.
TEST(DamagedStoredStateEndToEndTest, AFileReadableByOthersIsLeftOwnerOnly)
{
    Demo demo;
    writeFile(demo.defaults(), defaultsFile(settingsText(boundRecord()).toBase64()));
    ASSERT_EQ(::chmod(QFile::encodeName(demo.defaults()).constData(), 0644), 0);
    const Outcome outcome = runDemo(demo, QStringLiteral("30m"));
    ASSERT_TRUE(outcome.finished);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(demo.defaults()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Problems that last are said when they start, not on every request or every line.
TEST(DamagedStoredStateEndToEndTest, LastingProblemsAreSaidOnce)
{
    {
        SCOPED_TRACE("a file in place of the log folder");
        Demo demo;
        writeFile(demo.logFolder(), "mine");
        const Outcome outcome = runDemo(demo, QStringLiteral("2h"));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(countOf(outcome.output, QStringLiteral("VoltaroLogger: Error writing to log file: ")), 1)
            << outcome.output.right(3000).toStdString();
        EXPECT_EQ(readFile(demo.logFolder()), "mine") << "left in place";
    }
}

// A log folder that cannot be written while the program runs, and then can again: one line when
// it starts, one when lines reach a file again, and that file starts with its header.
TEST(DamagedStoredStateEndToEndTest, TheLogFolderRecoversWhenItCanBeWrittenAgain)
{
    Demo demo;
    writeFile(demo.logFolder(), "in the way");
    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), demo.home));
    run.setProcessChannelMode(QProcess::MergedChannels);
    // In real time (sped up as far as a real-time run goes), so that the folder can be mended while
    // the program runs.
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"), QStringLiteral("100"),
            QStringLiteral("--for"), QStringLiteral("3h")});
    QString output;
    ASSERT_TRUE(test::readUntil(run, output, QStringLiteral("VoltaroLogger: Error writing to log file: "), 60))
        << output.toStdString();
    ASSERT_TRUE(QFile::remove(demo.logFolder()));
    EXPECT_TRUE(test::readUntil(run, output, QStringLiteral("VoltaroLogger: Writing to log file again: "), 60))
        << output.right(3000).toStdString();
    run.kill();
    run.waitForFinished();
    output += QString::fromUtf8(run.readAll());
    EXPECT_EQ(countOf(output, QStringLiteral("VoltaroLogger: Error writing to log file: ")), 1)
        << output.right(3000).toStdString();
    EXPECT_TRUE(logFilesText(demo).startsWith(QStringLiteral("\n=== Voltaro Log Session Started: ")));
}

} // namespace
} // namespace voltaro
