#include "platform/storage/desktop_secret_store.h"
#include "platform/storage/file_secret_store.h"
#include "platform/storage/keychain_secret_store.h"
#include "platform/storage/secret_service_probe.h"
#include "support/private_bus.h"
#include "support/virtual_time.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <qt6keychain/keychain.h>
#include <sys/stat.h>

using namespace voltaro;

namespace {

class FileSecretStoreTest : public test::VirtualTimeTest {
protected:
    QString path() const { return tempPath() + QStringLiteral("/state/voltaro/secrets"); }

    static mode_t mode(const QString& file)
    {
        struct stat info { };
        ::stat(QFile::encodeName(file).constData(), &info);
        return info.st_mode & 0777;
    }

    test::PlatformLogCapture log_;
};

// Two stores over one file stand for two runs of the program.
TEST_F(FileSecretStoreTest, WhatOneRunStoresTheNextReads)
{
    const QByteArray binary("\x00\x01\xffpin\n", 7);
    {
        FileSecretStore firstRun(path());
        EXPECT_FALSE(firstRun.read("pin").value().has_value()); // no file yet: nothing stored
        ASSERT_TRUE(firstRun.write("pin", "123456").ok());
        ASSERT_TRUE(firstRun.write("key", binary).ok());
    }
    FileSecretStore secondRun(path());
    EXPECT_EQ(secondRun.read("pin").value(), QByteArray("123456"));
    EXPECT_EQ(secondRun.read("key").value(), binary);
    ASSERT_TRUE(secondRun.remove("pin").ok());
    ASSERT_TRUE(secondRun.remove("never-stored").ok());
    EXPECT_FALSE(FileSecretStore(path()).read("pin").value().has_value());
    EXPECT_EQ(FileSecretStore(path()).read("key").value(), binary);

    // Readable by the owner only, in an owner-only folder.
    EXPECT_EQ(mode(path()), 0600u);
    EXPECT_EQ(mode(QFileInfo(path()).absolutePath()), 0700u);
    EXPECT_TRUE(log_.lines().isEmpty());
}

TEST_F(FileSecretStoreTest, LooserPermissionsAreTightened)
{
    FileSecretStore store(path());
    ASSERT_TRUE(store.write("pin", "1").ok());
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    EXPECT_EQ(store.read("pin").value(), QByteArray("1"));
    EXPECT_EQ(mode(path()), 0600u);
    ASSERT_EQ(log_.lines().size(), 1);
    EXPECT_TRUE(log_.lines()[0].contains("readable by others"));
}

// A file that cannot be read never reads as "no secret". A damaged one is copied aside as soon as it
// is read, said once; what can be read of it is, and the next change writes it anew from that.
TEST_F(FileSecretStoreTest, AnUnreadableFileIsAnErrorNotAbsence)
{
    FileSecretStore store(path());
    ASSERT_TRUE(QDir().mkpath(path())); // a folder where the file should be
    const auto unreadable = store.read("pin");
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().kind(), ErrorKind::Io);
    ASSERT_TRUE(QDir(path()).removeRecursively());

    const QString folder = QFileInfo(path()).absolutePath();
    const struct {
        QByteArray contents;
        std::optional<QByteArray> key; // what the readable "key" reads as
    } cases[] = {
        {"{not json", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"pin":"*not base64*","key":"a2V5"})", QByteArray("key")},
        {R"({"pin":7,"key":"a2V5"})", QByteArray("key")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents.toStdString());
        log_.clear();
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
        file.close();
        for (int i = 0; i < 2; ++i) {
            const auto read = store.read("pin");
            ASSERT_FALSE(read.ok()) << "a secret that cannot be read is not absent";
            EXPECT_EQ(read.error().kind(), ErrorKind::Malformed);
            if (c.key) {
                EXPECT_EQ(store.read("key").value(), *c.key);
            } else {
                EXPECT_FALSE(store.read("key").ok());
            }
        }
        // Kept aside at the first read, before anything writes, owner-only, and said once.
        QStringList aside = QDir(folder).entryList({"secrets.corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        const QString copy = folder + "/" + aside[0];
        QFile kept(copy);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.contents);
        kept.close();
        EXPECT_EQ(mode(copy), 0600u);
        ASSERT_EQ(log_.lines().filter("is damaged").size(), 1) << log_.lines().join('\n').toStdString();
        EXPECT_TRUE(log_.lines().filter("is damaged").first().contains("kept a copy of the file in " + copy));
        EXPECT_EQ(QFile(path()).size(), c.contents.size()) << "left in place until a change";

        ASSERT_TRUE(store.write("pin", "2").ok());
        EXPECT_EQ(store.read("pin").value(), QByteArray("2"));
        EXPECT_EQ(store.read("key").value(), c.key) << "what could be read is kept";
        EXPECT_EQ(QDir(folder).entryList({"secrets.corrupt-*"}), aside) << "one copy";
        EXPECT_TRUE(log_.lines().last().contains("writing it anew")) << log_.lines().join('\n').toStdString();
        QFile::remove(copy);
        QFile::remove(path());
    }
}

// A file cut short or garbled in places keeps every secret still whole in it: a lost last byte
// costs nothing, a damaged entry costs itself alone. It is kept aside as it was, and a change
// writes the file anew with the secrets that could be read.
TEST_F(FileSecretStoreTest, WhatIsStillWholeInADamagedFileIsRead)
{
    const QByteArray fleetKey = QByteArray::fromHex("fbff3e00a1b2c3d4e5f60718293a4b5c6d7e8f90");
    {
        FileSecretStore writer(path());
        ASSERT_TRUE(writer.write("dongle_pin_0", "123456").ok());
        ASSERT_TRUE(writer.write("fleet_key", fleetKey).ok());
    }
    QFile original(path());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray whole = original.readAll();
    original.close();
    const qsizetype pinValue = whole.indexOf("MTIzNDU2");
    const qsizetype keyName = whole.indexOf("\"fleet_key\"");
    ASSERT_GT(pinValue, 0);
    ASSERT_GT(keyName, pinValue);

    const struct {
        const char* name;
        QByteArray contents;
        bool pin;
        bool key;
    } cases[] = {
        {"the last byte lost", whole.chopped(1), true, true},
        {"cut in the last entry's value", whole.left(keyName + 16), true, false},
        {"cut after the last entry's name", whole.left(keyName + 11), true, false},
        {"cut in the first entry", whole.left(pinValue + 3), false, false},
        {"the first value garbled, a quote and a brace in it", QByteArray(whole).replace(pinValue + 3, 3, "\"\xff{"),
            false, true},
        {"a separator lost", QByteArray(whole).remove(keyName - 1, 1), false, true},
        {"the start garbled", QByteArray(whole).replace(0, 2, "##"), false, true},
    };
    const QString folder = QFileInfo(path()).absolutePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();

        FileSecretStore store(path());
        const auto pin = store.read("dongle_pin_0");
        const auto key = store.read("fleet_key");
        ASSERT_EQ(pin.ok(), c.pin);
        ASSERT_EQ(key.ok(), c.key);
        if (c.pin) {
            EXPECT_EQ(pin.value(), QByteArray("123456"));
        } else {
            EXPECT_EQ(pin.error().kind(), ErrorKind::Malformed) << "lost, not absent";
        }
        if (c.key) {
            EXPECT_EQ(key.value(), fleetKey);
        } else {
            EXPECT_EQ(key.error().kind(), ErrorKind::Malformed) << "lost, not absent";
        }
        const QStringList aside = QDir(folder).entryList({"secrets.corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder + "/" + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.contents);
        kept.close();
        EXPECT_EQ(log_.lines().filter("is damaged").size(), 1) << log_.lines().join('\n').toStdString();

        // A change keeps what could be read.
        ASSERT_TRUE(store.write("dongle_pin_1", "9").ok());
        FileSecretStore nextRun(path());
        EXPECT_EQ(nextRun.read("dongle_pin_1").value(), QByteArray("9"));
        EXPECT_EQ(nextRun.read("dongle_pin_0").value(), c.pin ? std::optional<QByteArray>("123456") : std::nullopt);
        EXPECT_EQ(nextRun.read("fleet_key").value(), c.key ? std::optional<QByteArray>(fleetKey) : std::nullopt);
        QFile::remove(kept.fileName());
    }
}

// How keychain outcomes read: only "not found" from an unlocked keyring is absence.
TEST(KeychainSecretStoreTest, OutcomesAndLockedKeyrings)
{
    using Outcome = KeychainSecretStore::JobOutcome;
    struct Case {
        const char* name;
        int error;
        std::optional<bool> locked;
        std::optional<ErrorKind> readError; // none: reads as value or absence
        std::optional<ErrorKind> removeError;
    };
    const Case cases[] = {
        {"found", QKeychain::NoError, std::nullopt, std::nullopt, std::nullopt},
        {"not found, unlocked", QKeychain::EntryNotFound, false, std::nullopt, std::nullopt},
        {"not found, lock state unknown", QKeychain::EntryNotFound, std::nullopt, std::nullopt, std::nullopt},
        {"not found, locked (prompt dismissed)", QKeychain::EntryNotFound, true, ErrorKind::Locked, ErrorKind::Locked},
        {"denied by the user", QKeychain::AccessDeniedByUser, std::nullopt, ErrorKind::Locked, ErrorKind::Locked},
        {"denied", QKeychain::AccessDenied, false, ErrorKind::Locked, ErrorKind::Locked},
        {"no backend", QKeychain::NoBackendAvailable, std::nullopt, ErrorKind::Unavailable, ErrorKind::Unavailable},
        {"other error, locked", QKeychain::OtherError, true, ErrorKind::Locked, ErrorKind::Locked},
        {"other error", QKeychain::OtherError, false, ErrorKind::Failed, ErrorKind::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome {c.error, QStringLiteral("text"), c.error == QKeychain::NoError ? "secret" : ""};
        const auto locked = [&] { return c.locked; };
        const auto read = KeychainSecretStore::readResult(outcome, locked);
        if (c.readError) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().kind(), *c.readError);
        } else {
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read.value(), c.error == QKeychain::NoError ? std::optional<QByteArray>("secret") : std::nullopt);
        }
        const auto removed = KeychainSecretStore::changeResult(outcome, true, locked);
        EXPECT_EQ(removed.ok(), !c.removeError);
        if (c.removeError) {
            EXPECT_EQ(removed.error().kind(), *c.removeError);
        }
    }
}

// The parts of the Secret Service the probe asks about. Lives on a thread of its own, since the
// probe's calls block.
class StandInSecretService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")
public:
    // While set, an answer is held until release(): a keyring that takes its time.
    std::atomic<bool> hold {false};
    std::atomic<int> held {0}; // calls being held now
    void release()
    {
        std::lock_guard lock(mutex_);
        hold = false;
        released_.notify_all();
    }
public Q_SLOTS:
    QDBusObjectPath ReadAlias(const QString& name)
    {
        std::unique_lock lock(mutex_);
        if (hold) {
            ++held;
            released_.wait(lock, [&] { return !hold; });
            --held;
        }
        return QDBusObjectPath(name == QLatin1String("default") ? "/org/freedesktop/secrets/collection/login" : "/");
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
};

class StandInCollection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Collection")
    Q_PROPERTY(bool Locked READ locked)
public:
    std::atomic<bool> isLocked {true};
    bool locked() const { return isLocked; }
};

class DesktopSecretStoreTest : public test::VirtualTimeTest {
protected:
    void SetUp() override
    {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus_.start(why)) << why.toStdString();
        thread_.start();
        service_.moveToThread(&thread_);
        collection_.moveToThread(&thread_);
    }
    void TearDown() override
    {
        bus_.stop();
        thread_.quit();
        thread_.wait();
    }

    void serve()
    {
        ASSERT_TRUE(
            bus_.server().registerObject("/org/freedesktop/secrets", &service_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus_.server().registerObject(
            "/org/freedesktop/secrets/collection/login", &collection_, QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(bus_.server().registerService(SecretServiceProbe::kService));
    }

    test::PrivateBus bus_ {QStringLiteral("secrets")};
    QThread thread_;
    StandInSecretService service_;
    StandInCollection collection_;
    test::PlatformLogCapture log_;
};

TEST_F(DesktopSecretStoreTest, TheFileIsTheFallbackOnlyWhereNoSecretServiceAnswers)
{
    const QString fallback = tempPath() + QStringLiteral("/secrets");
    SecretServiceProbe probe(bus_.client());
    EXPECT_FALSE(probe.answers());
    EXPECT_EQ(probe.defaultCollectionLocked(), std::nullopt);
    auto store = makeDesktopSecretStore(probe, fallback);
    auto* file = dynamic_cast<FileSecretStore*>(store.get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filePath(), fallback);
    ASSERT_EQ(log_.lines().size(), 1);
    EXPECT_TRUE(log_.lines()[0].contains("No Secret Service answers"));

    serve();
    EXPECT_TRUE(probe.answers());
    EXPECT_EQ(probe.defaultCollectionLocked(), true);
    collection_.isLocked = false;
    EXPECT_EQ(probe.defaultCollectionLocked(), false);
    store = makeDesktopSecretStore(probe, fallback);
    EXPECT_TRUE(dynamic_cast<KeychainSecretStore*>(store.get()));
    EXPECT_EQ(log_.lines().size(), 1);
}

// Reads and changes of the keyring hand their answers back on the main queue: the caller never
// waits for the keyring (an unlock prompt may stay open for a minute). One that fails asks the
// Secret Service whether it is locked; a service that takes its time to say holds up no one on the
// main thread, and the answer then is "locked". (One keychain store per process: its library keeps
// its job queue on the thread of the first.)
TEST_F(DesktopSecretStoreTest, TheKeyringNeverKeepsItsCallerWaiting)
{
    serve();
    // A wait long enough for the stand-in to answer on a loaded machine: a job still running when
    // the test ends would be reported as a leak.
    KeychainSecretStore store(SecretServiceProbe(bus_.client()), 60);
    auto kindOf = [](const auto& result) { return result.ok() ? std::nullopt : std::optional(result.error().kind()); };
    struct Operation {
        const char* name;
        std::function<void(std::function<void(std::optional<ErrorKind>)>)> start;
    };
    const Operation operations[] = {
        {"read",
            [&](auto done) {
                store.readLater(QStringLiteral("fleet_device_key"),
                    [=](Result<std::optional<QByteArray>> read) { done(kindOf(read)); });
            }},
        {"write",
            [&](auto done) {
                store.writeLater(
                    QStringLiteral("fleet_device_key"), "key", [=](Result<void> written) { done(kindOf(written)); });
            }},
        {"remove",
            [&](auto done) {
                store.removeLater(
                    QStringLiteral("fleet_device_key"), [=](Result<void> removed) { done(kindOf(removed)); });
            }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        service_.hold = true;
        std::optional<std::optional<ErrorKind>> answer;
        operation.start([&](std::optional<ErrorKind> kind) { answer = kind; });
        // The main queue goes on while the service holds its answer.
        const bool seenHeld = test::PrivateBus::waitFor([&] {
            advance(0.001);
            return answer || service_.held > 0;
        });
        EXPECT_TRUE(seenHeld) << "the question never came while the main thread was free";
        EXPECT_FALSE(answer.has_value()) << "answered before the service said whether it is locked";
        service_.release();
        test::PrivateBus::waitFor([&] {
            advance(0.001);
            return answer.has_value();
        });
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, ErrorKind::Locked);
    }
}

} // namespace

#include "secret_store_test.moc"
