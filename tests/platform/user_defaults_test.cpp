/*
 * Checks how the defaults store carries typed values through a JSON file, when it writes, and what
 * it does with a file it cannot use. A test usually builds a store on a file in the temporary
 * folder, changes it, and lets the write happen by running the pending turn, advancing the virtual
 * clock, calling synchronize or ending the store's scope. The result is then read through a second
 * store or as raw bytes, since the first store would answer from memory. Damaged files are put in
 * place before the store is built, with a log capture already listening, because the number of
 * messages is part of what is checked.
 */
#include "platform/storage/app_directories.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/user_defaults.h"
#include "support/virtual_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace voltaro;

namespace {

class UserDefaultsTest : public test::VirtualTimeTest {
protected:
    // The "store" subfolder is not made here, so a test that starts without a file also relies on
    // the store to create the folder.
    QString path() const { return tempPath() + "/store/defaults.json"; }

    // A file that is missing or cannot be opened reads as empty bytes, so a check that some text
    // is absent also holds when there is no file.
    static QByteArray readFile(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The folder is made first because QFile does not create one. A failed ASSERT leaves only this
    // helper, not the test that called it, and needs the void return type.
    static void writeFile(const QString& p, const QByteArray& contents)
    {
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
};

TEST_F(UserDefaultsTest, EveryTypeSurvivesAReload)
{
    const DefaultsValue::Dictionary nested {{"limit", 80}, {"on", true}};
    {
        // No turn runs inside this scope, so it is the end of the store that writes the file the
        // second store reads.
        UserDefaults store(path());
        store.set("bool", true);
        store.set("int", 42);
        // 1 and 1.0 may look the same as JSON numbers; the type stored beside each value is what
        // keeps integer and double apart after the reload.
        store.set("intLooksLikeDouble", 1);
        store.set("double", 1.0);
        store.set("string", "text");
        // The length is given because the first byte is zero: taken as a C string, the literal
        // would end before it began.
        store.set("data", QByteArray("\x00\x01\xff", 3));
        // A quarter of a second is exact in binary, so the date can be compared for equality after
        // the round trip and a lost fraction would show.
        store.set("date", Date::fromReferenceSeconds(794826000.25));
        store.set("array", DefaultsValue::Array {1, "two", 3.5});
        store.set("dict", nested);
        store.set("nan", std::nan(""));
    }
    UserDefaults store(path());
    EXPECT_TRUE(store.boolForKey("bool"));
    EXPECT_EQ(store.integerForKey("int"), 42);
    EXPECT_EQ(store.integerForKey("intLooksLikeDouble"), 1);
    EXPECT_DOUBLE_EQ(store.doubleForKey("double"), 1.0);
    EXPECT_EQ(store.integerForKey("double"), 0); // a double is not an integer
    EXPECT_EQ(store.stringForKey("string"), QString("text"));
    EXPECT_EQ(store.dataForKey("data"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(store.dateForKey("date"), Date::fromReferenceSeconds(794826000.25));
    EXPECT_EQ(store.arrayForKey("array"), (DefaultsValue::Array {1, "two", 3.5}));
    EXPECT_EQ(store.dictionaryForKey("dict"), nested);
    // NaN is unequal to itself, so only isnan can tell that it came back.
    EXPECT_TRUE(std::isnan(store.doubleForKey("nan")));
}

TEST_F(UserDefaultsTest, WrongTypeReadsAsAbsentAndMissingKeysGiveDefaults)
{
    // Getters never convert between types here: 1 is not true, "YES" is not true, and true is not
    // 1. Those that return a plain value fall back to false or zero, the others to an empty
    // optional, so a caller cannot tell a wrong type from a missing key without calling contains.
    UserDefaults store(path());
    store.set("number", 1);
    store.set("flag", true);
    store.set("text", "YES");
    EXPECT_FALSE(store.boolForKey("number"));
    EXPECT_FALSE(store.boolForKey("text"));
    EXPECT_EQ(store.integerForKey("flag"), 0);
    EXPECT_FALSE(store.stringForKey("number").has_value());
    EXPECT_FALSE(store.dataForKey("text").has_value());
    EXPECT_FALSE(store.arrayForKey("flag").has_value());
    EXPECT_FALSE(store.boolForKey("missing"));
    EXPECT_EQ(store.integerForKey("missing"), 0);
    EXPECT_EQ(store.doubleForKey("missing"), 0.0);
    EXPECT_FALSE(store.dateForKey("missing").has_value());
    store.removeObject("flag");
    EXPECT_FALSE(store.contains("flag"));
}

TEST_F(UserDefaultsTest, ChangesReachTheDiskByTheNextTurn)
{
    UserDefaults store(path());
    store.set("a", 1);
    // set only changes memory and schedules the write; the file appears when the pending turn has
    // run.
    EXPECT_FALSE(QFile::exists(path()));
    runPending();
    EXPECT_TRUE(readFile(path()).contains("\"a\""));
    store.removeObject("a");
    // synchronize writes the removal at once, without waiting for a turn.
    EXPECT_TRUE(store.synchronize());
    EXPECT_FALSE(readFile(path()).contains("\"a\""));
}

// Where files are written behind, the store's file goes out in its state at the flush, and a store
// that goes away before the write-behind ends leaves its last state, not an older one.
TEST_F(UserDefaultsTest, WrittenBehindTheFileHoldsTheLastStateEvenWhenTheStoreGoesFirst)
{
    {
        // Declared outside the store's scope so that the store is destroyed first. The virtual
        // clock moves by about half a second in all, so the hour never runs out and only a flush
        // or the end of this object lets a file out.
        WriteBehind writeBehind(std::chrono::hours(1));
        {
            UserDefaults store(path());
            // Each advance lets the store hand over its write, so 500 successive states pass
            // through the held file and only the last one, 499, may come out of the flush.
            for (int minute = 0; minute < 500; ++minute) {
                store.set("minute", minute);
                advance(0.001);
            }
            EXPECT_FALSE(QFileInfo::exists(path()));
            ASSERT_TRUE(flushWrittenBehind());
            EXPECT_EQ(UserDefaults(path()).integerForKey("minute"), 499);
            store.set("minute", 500);
            store.set("last", QStringLiteral("words"));
            advance(0.001);
            store.set("minute", 501);
            advance(0.001); // held, with nothing left to write when the store goes
        }
        // The disk still has the flushed state with 499. The 501 follows when writeBehind goes out
        // of scope, after the store that set it is gone.
        EXPECT_FALSE(readFile(path()).contains("501")); // still held
    }
    UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.integerForKey("minute"), 501);
    EXPECT_EQ(reloaded.stringForKey("last"), QStringLiteral("words"));
}

TEST_F(UserDefaultsTest, ChangesToTheSameValueWriteNothingAndAMissingFolderIsMadeAgain)
{
    UserDefaults store(path());
    int writes = 0;
    // Counts the writes and still performs them, so the later checks can read a real file.
    store.setWriterForTesting([&](const QString& p, const QByteArray& contents) {
        ++writes;
        return writeFileAtomically(p, contents);
    });
    store.set("limit", 80);
    runPending();
    ASSERT_EQ(writes, 1);
    store.set("limit", 80);
    store.setLazily("limit", 80);
    // Waits out the full lazy delay, since a needless write from setLazily would show only then.
    advance(UserDefaults::kLazyWriteDelay);
    EXPECT_EQ(writes, 1);
    store.set("limit", 80.0); // another type is another value
    runPending();
    EXPECT_EQ(writes, 2);

    // The folder is made by the write that finds it gone.
    ASSERT_TRUE(QDir(QFileInfo(path()).absolutePath()).removeRecursively());
    store.set("limit", 90);
    runPending();
    EXPECT_EQ(UserDefaults(path()).integerForKey("limit"), 90);
}

TEST_F(UserDefaultsTest, LazyValuesReachTheDiskLateButAreNeverLost)
{
    // Builds a new store on each call, so the answer comes from the file and not from the memory
    // of the store under test.
    const auto stored = [&](const char* key) { return UserDefaults(path()).dateForKey(key); };
    const Date first = Date::fromReferenceSeconds(1000);
    {
        UserDefaults store(path());
        store.setLazily("checked", first);
        runPending();
        EXPECT_FALSE(QFile::exists(path()));
        // The two steps bracket the deadline: nothing is written one second before the delay is
        // over, and the file is there once it is.
        advance(UserDefaults::kLazyWriteDelay - 1);
        EXPECT_FALSE(QFile::exists(path()));
        advance(1);
        EXPECT_EQ(stored("checked"), first);

        // A prompt change takes the lazy one along.
        store.setLazily("checked", Date::fromReferenceSeconds(2000));
        store.set("limit", 80);
        runPending();
        EXPECT_EQ(stored("checked"), Date::fromReferenceSeconds(2000));

        store.setLazily("checked", Date::fromReferenceSeconds(3000));
        EXPECT_TRUE(store.synchronize());
        EXPECT_EQ(stored("checked"), Date::fromReferenceSeconds(3000));

        // The clock is not moved after this, so neither the delay nor a turn can write the value;
        // only the end of the scope can.
        store.setLazily("checked", Date::fromReferenceSeconds(4000));
    }
    // The store's end writes what was still waiting.
    EXPECT_EQ(stored("checked"), Date::fromReferenceSeconds(4000));
}

TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideLoggedAndReplacedByAnEmptyStore)
{
    // Must exist before the store is built, or the message about the corrupt file would not be
    // counted.
    test::PlatformLogCapture log;
    writeFile(path(), "{ this is not json");
    UserDefaults store(path());
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().contains("moved it to"));
    // The end of the name is left open in the pattern; what matters is that exactly one file was
    // set aside, next to the original.
    const QStringList aside = QDir(QFileInfo(path()).absolutePath()).entryList({"defaults.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(path()).absolutePath() + "/" + aside.first()), "{ this is not json");

    // A file of valid JSON with a value of an unknown shape is not trusted either.
    writeFile(path(), R"({"k": {"t": "int", "v": "seven"}})");
    UserDefaults second(path());
    EXPECT_FALSE(second.contains("k"));
    // The capture spans both stores, so two lines mean one message for each bad file.
    EXPECT_EQ(log.lines().size(), 2);
}

TEST_F(UserDefaultsTest, AValueThatCannotBeReadCostsOnlyItsKey)
{
    // Each of these once aborted the start (an escaping exception, a stack overflow), was read as
    // something else than what is stored, or cost every other key of the file with it.
    const auto typedNesting = [](int levels) {
        // Each level opens an object and the list inside it, so 10000 levels nest 20000 brackets
        // deep, around one innermost integer. The second loop closes them in reverse, list before
        // object.
        QByteArray text;
        for (int i = 0; i < levels; ++i)
            text += R"({"t":"array","v":[)";
        text += R"({"t":"int","v":1})";
        for (int i = 0; i < levels; ++i)
            text += "]}";
        return text;
    };
    struct Case {
        const char* name;
        QByteArray value; // of key "k"
    };
    // The numeric cases lie just outside what the types can hold: 1e400 is beyond the largest
    // double, about 1.8e308, and 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit
    // integer but not a signed one.
    const Case cases[] = {
        {"number beyond a double", R"({"t":"double","v":1e400})"},
        {"NaN, which JSON has not", R"({"t":"double","v":NaN})"},
        {"invalid UTF-8", "{\"t\":\"string\",\"v\":\"a\xff\xfe\"}"},
        {"a value of the wrong shape", R"({"t":"int","v":"seven"})"},
        {"nested 20000 levels", typedNesting(10000)},
        {"brackets 20000 deep", QByteArray(20000, '[') + QByteArray(20000, ']')},
        {"data that is not base64", R"({"t":"data","v":"W3siY2hhcmdl!!"})"},
        {"integer beyond 64 bits", R"({"t":"int","v":18446744073709551615})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PlatformLogCapture log;
        // A folder for each case keeps the listing of set-aside files to that case alone.
        const QString file = tempPath() + "/" + QString::fromLatin1(c.name) + "/defaults.json";
        // The bad value stands between two good ones. Finding "limit" again proves that reading
        // picks up after the damage, which a reader that merely stops at the first error would
        // fail.
        const QByteArray contents
            = R"({"fleet_device_id":{"t":"string","v":"dev-1"},"k":)" + c.value + R"(,"limit":{"t":"int","v":80}})";
        writeFile(file, contents);
        UserDefaults store(file);
        EXPECT_FALSE(store.contains("k"));
        EXPECT_EQ(store.stringForKey("fleet_device_id"), QStringLiteral("dev-1"));
        EXPECT_EQ(store.integerForKey("limit"), 80);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().contains("Could not read the value of k")) << log.lines().first().toStdString();
        const QStringList aside = QDir(QFileInfo(file).absolutePath()).entryList({"defaults.json.corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        // The whole file is kept, not just the bad value, so nothing is lost even though the key
        // is dropped from the store.
        EXPECT_EQ(readFile(QFileInfo(file).absolutePath() + "/" + aside.first()), contents) << "the file as it was";
    }
}

// A file cut short (a full disk, a copy that stopped) or damaged part way: the values before the
// damage are read, the file as it was is kept in a copy, and the next write makes it whole again.
TEST_F(UserDefaultsTest, AFileCutShortKeepsWhatCameBeforeTheCut)
{
    // The order of the keys matters, as the cases below cut this text at chosen points. "W10=" is
    // base64 for "[]".
    const QByteArray whole = R"({"fleet_device_id":{"t":"string","v":"dev-1"},"limit":{"t":"int","v":80},)"
                             R"("settings":{"t":"data","v":"W10="}})";
    struct Case {
        const char* name;
        QByteArray contents;
        int valuesKept;
    };
    // Only values known to be complete count. Without its last byte the text lacks just the outer
    // brace, so all three stay. The cut at ":80" plus two characters leaves "v":8, which looks
    // like a valid number but may be the start of a longer one, so "limit" is dropped rather than
    // read as 8.
    const Case cases[] = {
        {"the last byte missing", whole.chopped(1), 3},
        {"cut inside the last value", whole.left(whole.indexOf("W10=")), 2},
        {"cut inside a number", whole.left(whole.indexOf(":80") + 2), 1},
        {"garbage after the second value", whole.left(whole.indexOf(",\"settings\"")) + "\x01\x02garbage", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PlatformLogCapture log;
        const QString file = tempPath() + "/" + QString::fromLatin1(c.name) + "/defaults.json";
        writeFile(file, c.contents);
        {
            // The inner scope ends this store before the file is read again, so the reread sees
            // only what reached the disk.
            UserDefaults store(file);
            EXPECT_EQ(store.dictionaryRepresentation().size(), static_cast<std::size_t>(c.valuesKept));
            EXPECT_EQ(store.stringForKey("fleet_device_id"), QStringLiteral("dev-1"));
            if (c.valuesKept >= 2) {
                EXPECT_EQ(store.integerForKey("limit"), 80);
            }
            if (c.valuesKept >= 3) {
                EXPECT_EQ(store.dataForKey("settings"), QByteArray("[]"));
            }
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines().first().contains("is damaged")) << log.lines().first().toStdString();
            // Gives the store a change to write; that write replaces the damaged file with a
            // complete one holding the kept values and the new one.
            store.set("written", true);
            EXPECT_TRUE(store.synchronize());
        }
        const QStringList aside = QDir(QFileInfo(file).absolutePath()).entryList({"defaults.json.corrupt-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(QFileInfo(file).absolutePath() + "/" + aside.first()), c.contents) << "the file as it was";
        UserDefaults reread(file);
        EXPECT_EQ(reread.stringForKey("fleet_device_id"), QStringLiteral("dev-1"));
        EXPECT_TRUE(reread.boolForKey("written"));
        // The count includes the reread: a second line would mean the rewritten file was still
        // damaged.
        EXPECT_EQ(log.lines().size(), 1) << "whole again";
    }
}

// Only a regular file of a size that fits the store is read; anything else stands where it is and
// is not written over, and the store keeps its changes in memory.
TEST_F(UserDefaultsTest, OnlyARegularFileOfAFittingSizeIsRead)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* said;
    };
    // The kind and size must be settled before any reading. Opening a FIFO for reading normally
    // waits for a writer, and /dev/zero never ends. The large file is one byte over the limit and
    // made by resize, so no content has to be written.
    const Case cases[] = {
        {"a FIFO", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
            "a FIFO, not a regular file"},
        {"a link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); },
            "a character device, not a regular file"},
        {"too large",
            [](const QString& p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_TRUE(f.resize(UserDefaults::kMaxFileBytes + 1));
            },
            "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PlatformLogCapture log;
        const QString file = tempPath() + "/" + QString::fromLatin1(c.name) + "/defaults.json";
        QDir().mkpath(QFileInfo(file).absolutePath());
        c.make(file);
        struct stat before { };
        // lstat looks at the link itself and not at /dev/zero. If the link were replaced by a
        // regular file, its inode and mode would change, and following the link would hide that.
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
        UserDefaults store(file);
        store.set("limit", 70);
        // False because the change could not be stored. The value stays readable from memory all
        // the same.
        EXPECT_FALSE(store.synchronize());
        EXPECT_EQ(store.integerForKey("limit"), 70) << "kept in memory";
        struct stat after { };
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "left in place";
        EXPECT_EQ(after.st_mode, before.st_mode);
        // One message covers both the refused read and the refused write.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().contains(QString::fromLatin1(c.said))) << log.lines().first().toStdString();
    }
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsNeitherMovedNorWrittenOver)
{
    // A path that exists and cannot be read as a file, as with no permission or no file handle left.
    ASSERT_TRUE(QDir().mkpath(path()));
    test::PlatformLogCapture log;
    // A directory stands where the file should be. It cannot be opened as a file even by root,
    // whom permission bits would not stop, so the case works under any account.
    UserDefaults store(path());
    EXPECT_FALSE(store.contains("fleet_device_id"));
    store.set("limit", 70);
    EXPECT_FALSE(store.synchronize());
    EXPECT_TRUE(QFileInfo(path()).isDir()) << "neither moved aside nor replaced";
    EXPECT_TRUE(QDir(QFileInfo(path()).absolutePath()).entryList({"defaults.json.corrupt-*"}).isEmpty());
    EXPECT_EQ(log.lines().size(), 1) << "said once";

    // Readable again: what it holds comes back, and what was set meanwhile goes over it.
    ASSERT_TRUE(QDir(path()).removeRecursively());
    writeFile(path(), R"({"fleet_device_id":{"t":"string","v":"dev-1"},"limit":{"t":"int","v":80}})");
    // Brings the two sides together: "fleet_device_id" is only in the file and is taken over,
    // while "limit" is 80 in the file and 70 in memory, and the 70 set meanwhile wins.
    EXPECT_TRUE(store.synchronize());
    UserDefaults reread(path());
    EXPECT_EQ(reread.stringForKey("fleet_device_id"), QStringLiteral("dev-1"));
    EXPECT_EQ(reread.integerForKey("limit"), 70);
}

TEST_F(UserDefaultsTest, WhatAnInterruptedWriteLeftBehindIsCleared)
{
    writeFile(path(), R"({"limit":{"t":"int","v":80}})");
    const QString dir = QFileInfo(path()).absolutePath();
    // Both extra files have a suffix of six characters, "aB3xY9" and "backup", so the length of
    // the name alone cannot decide which one is cleared.
    writeFile(dir + "/defaults.json.aB3xY9", R"({"limit":)"); // a write killed midway
    writeFile(dir + "/defaults.json.backup", "mine");
    UserDefaults store(path());
    EXPECT_EQ(store.integerForKey("limit"), 80);
    EXPECT_FALSE(QFile::exists(dir + "/defaults.json.aB3xY9"));
    EXPECT_TRUE(QFile::exists(dir + "/defaults.json.backup")) << "not a temporary file of ours";
}

TEST_F(UserDefaultsTest, TheFileIsWrittenCompactly)
{
    // Indented output grows with the square of the nesting; a store rewritten on every change
    // must not.
    DefaultsValue value = 1;
    // Wraps the value 40 times, deep enough for any indentation to show.
    for (int i = 0; i < 40; ++i)
        value = DefaultsValue::Array {value};
    UserDefaults store(path());
    store.set("nested", value);
    ASSERT_TRUE(store.synchronize());
    const QByteArray written = readFile(path());
    EXPECT_FALSE(written.contains('\n'));
    // Neither the key nor the value holds a space, so one found here could come only from
    // formatting.
    EXPECT_FALSE(written.contains(' '));
    EXPECT_EQ(UserDefaults(path()).object("nested"), value);
}

TEST_F(UserDefaultsTest, FailedWriteLeavesThePreviousFileIntactAndRetriesLater)
{
    UserDefaults store(path());
    store.set("limit", 80);
    ASSERT_TRUE(store.synchronize());
    const QByteArray before = readFile(path());

    test::PlatformLogCapture log;
    int attempts = 0;
    // Reports failure without touching the disk, which leaves the previous file to be compared
    // byte for byte.
    store.setWriterForTesting([&](const QString&, const QByteArray&) {
        ++attempts;
        return false;
    });
    store.set("limit", 90);
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(log.lines().size(), 1);

    // With no test writer set, the store goes back to its real writing.
    store.setWriterForTesting(nullptr);
    // Nothing is set again before this call, so the 90 that reaches the file is the change from
    // the failed attempt.
    EXPECT_TRUE(store.synchronize()); // the change was kept pending
    EXPECT_EQ(UserDefaults(path()).integerForKey("limit"), 90);
    // The failing writer was asked once: synchronize reports the failure and does not try again by
    // itself.
    EXPECT_EQ(attempts, 1);
}

TEST_F(UserDefaultsTest, StandardStoreLivesInTheConfigDirectory)
{
    UserDefaults::standard().set("k", true);
    UserDefaults::standard().synchronize();
    EXPECT_TRUE(QFile::exists(AppDirectories::configDir() + "/defaults.json"));
    // The configuration folder must lie under the temporary one, or this test would write into the
    // real settings of whoever runs it.
    EXPECT_TRUE(AppDirectories::configDir().startsWith(tempPath()));
}

} // namespace
