#include "platform/runtime/qt_runtime.h"
#include "platform/runtime/virtual_runtime.h"
#include "platform/storage/atomic_file.h"
#include "support/virtual_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace voltaro;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A real run waits for the disk, a simulation faster than real time does not: both replace files
// the same way.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
protected:
    AtomicFileTest()
    {
        if (GetParam())
            runtime_ = std::make_unique<VirtualRuntime>();
        else
            runtime_ = std::make_unique<QtRuntime>(1.0);
        previous_ = Runtime::install(runtime_.get());
    }
    ~AtomicFileTest() override { Runtime::install(previous_); }

    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList leftovers() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir_;
    std::unique_ptr<Runtime> runtime_;
    Runtime* previous_ = nullptr;
};

// Both writers leave the file owner-only, also over one an older version left readable by others.
TEST_P(AtomicFileTest, ReplacesTheFileWholeOwnerOnlyAndLeavesNothingElse)
{
    EXPECT_EQ(Runtime::currentIsFasterThanRealTime(), GetParam());
    const QString file = path("state.json");
    ASSERT_TRUE(writeFileAtomically(file, "first"));
    EXPECT_EQ(readFile(file), "first");
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    ASSERT_TRUE(writeFileAtomically(file, QByteArray(100000, 'x')));
    EXPECT_EQ(readFile(file), QByteArray(100000, 'x'));
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_TRUE(writeFileAtomically(file, ""));
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(leftovers(), QStringList {"state.json"});
}

TEST_P(AtomicFileTest, FollowsALinkMakesAMissingFolderAndFailsWhereNothingCanBeWritten)
{
    const QString target = path("real.json");
    ASSERT_TRUE(writeFileAtomically(target, "old"));
    ASSERT_TRUE(QFile::link(target, path("link.json")));
    ASSERT_TRUE(writeFileAtomically(path("link.json"), "new"));
    EXPECT_EQ(readFile(target), "new");
    EXPECT_TRUE(QFileInfo(path("link.json")).isSymLink());

    ASSERT_TRUE(writeFileAtomically(path("a/b/c.json"), "deep"));
    EXPECT_EQ(readFile(path("a/b/c.json")), "deep");

    // A folder where the file should be: the write fails and what was there stays.
    ASSERT_TRUE(QDir().mkpath(path("taken.json")));
    EXPECT_FALSE(writeFileAtomically(path("taken.json"), "x"));
    EXPECT_TRUE(QFileInfo(path("taken.json")).isDir());
    QStringList files = leftovers();
    files.sort();
    EXPECT_EQ(files, (QStringList {"link.json", "real.json"}));
}

INSTANTIATE_TEST_SUITE_P(Runs, AtomicFileTest, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? std::string("Simulation") : std::string("RealTime"); });

// A simulation at full speed holds its writes: each file's newest contents, written whole when
// the interval has passed, on a flush and at the end; a failure is logged and tried again.
TEST(WriteBehindTest, HoldsTheNewestContentsOfEachFileUntilAFlushAndLogsWhatFails)
{
    VirtualRuntime runtime;
    Runtime* previous = Runtime::install(&runtime);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.json");
    const QString b = dir.filePath("sub/b.json");
    const QString taken = dir.filePath("taken.json");
    ASSERT_TRUE(writeFileAtomically(a, "before"));
    test::PlatformLogCapture log;
    {
        WriteBehind writeBehind(std::chrono::hours(1));
        EXPECT_TRUE(writeFileAtomically(a, "a1"));
        EXPECT_TRUE(writeFileAtomically(b, "b1"));
        EXPECT_TRUE(writeFileAtomically(a, "a2"));
        EXPECT_EQ(readFile(a), "before");
        EXPECT_FALSE(QFileInfo::exists(b));

        EXPECT_TRUE(flushWrittenBehind());
        EXPECT_EQ(readFile(a), "a2");
        EXPECT_EQ(readFile(b), "b1");

        ASSERT_TRUE(QDir().mkpath(taken));
        EXPECT_TRUE(writeFileAtomically(taken, "t1"));
        EXPECT_TRUE(writeFileAtomically(a, "a3"));
        EXPECT_FALSE(flushWrittenBehind());
        EXPECT_EQ(readFile(a), "a3");
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().first().contains(taken)) << log.lines().first().toStdString();
        ASSERT_TRUE(QDir(taken).removeRecursively());
        EXPECT_TRUE(writeFileAtomically(b, "b2"));
    }
    EXPECT_EQ(readFile(taken), "t1");
    EXPECT_EQ(readFile(b), "b2");
    // The held write of the file that failed goes out at the end, and that is said too.
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines().last().contains(QStringLiteral("Wrote %1 again").arg(taken)))
        << log.lines().last().toStdString();
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.sort();
    EXPECT_EQ(files, (QStringList {"a.json", "taken.json"}));

    // Once the interval has passed, a write goes to disk with everything held.
    {
        WriteBehind writeBehind(std::chrono::milliseconds(0));
        EXPECT_TRUE(writeFileAtomically(a, "now"));
        EXPECT_EQ(readFile(a), "now");
    }
    // Without a write-behind, writes are not held.
    ASSERT_TRUE(writeFileAtomically(a, "after"));
    EXPECT_EQ(readFile(a), "after");
    Runtime::install(previous);
}

// A held write made at the flush: its text comes from the state of that moment, once, however often
// it was held; a plain write of the same file replaces it; nothing made means nothing written; and
// without a write-behind nothing is held.
TEST(WriteBehindTest, HeldWritesAreMadeWhenTheyGoOut)
{
    VirtualRuntime runtime;
    Runtime* previous = Runtime::install(&runtime);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.json");
    const QString b = dir.filePath("b.json");
    int made = 0;
    QByteArray state = "s0";
    const auto make = [&]() -> std::optional<QByteArray> {
        ++made;
        return state;
    };
    EXPECT_FALSE(holdWriteBehind(a, make));
    EXPECT_EQ(made, 0);
    {
        WriteBehind writeBehind(std::chrono::hours(1));
        for (int i = 1; i <= 100; ++i) {
            state = "s" + QByteArray::number(i);
            EXPECT_TRUE(holdWriteBehind(a, make));
        }
        EXPECT_EQ(made, 0);
        EXPECT_FALSE(QFileInfo::exists(a));
        state = "latest";
        EXPECT_TRUE(flushWrittenBehind());
        EXPECT_EQ(made, 1);
        EXPECT_EQ(readFile(a), "latest");

        EXPECT_TRUE(holdWriteBehind(a, make));
        EXPECT_TRUE(writeFileAtomically(a, "plain")); // a store gone away writes its last state plainly
        EXPECT_TRUE(holdWriteBehind(b, [] { return std::optional<QByteArray>(); }));
        EXPECT_TRUE(flushWrittenBehind());
        EXPECT_EQ(made, 1);
        EXPECT_EQ(readFile(a), "plain");
        EXPECT_FALSE(QFileInfo::exists(b));

        // What is made may itself write: that write waits for the next flush.
        EXPECT_TRUE(holdWriteBehind(a, [&]() -> std::optional<QByteArray> {
            EXPECT_TRUE(writeFileAtomically(b, "from inside"));
            return QByteArray("outer");
        }));
        EXPECT_TRUE(flushWrittenBehind());
        EXPECT_EQ(readFile(a), "outer");
        state = "at the end";
        EXPECT_TRUE(holdWriteBehind(a, make));
    }
    EXPECT_EQ(readFile(a), "at the end");
    EXPECT_EQ(readFile(b), "from inside");
    Runtime::install(previous);
}

} // namespace
