#include "platform/storage/atomic_file.h"

#include "platform/runtime/platform_log.h"
#include "platform/runtime/runtime.h"
#include "platform/storage/app_directories.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace voltaro {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool lacksSpace(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// What became of one try: `opened` when the temporary file could be made, `noSpace` when the file
// system had no room for the contents (full, or over the user's quota).
struct WriteTry {
    bool opened = false;
    bool noSpace = false;
    QString why;
};

bool writeDurably(const QString& path, const QByteArray& contents, WriteTry& t)
{
    QSaveFile file(path);
    t.opened = file.open(QIODevice::WriteOnly);
    if (!t.opened) {
        t.noSpace = lacksSpace(errno);
        t.why = file.errorString();
        return false;
    }
    // Owner-only, also where an older version left the file readable by others (the temporary
    // file takes over the old file's permissions).
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        t.why = errnoText(errno);
        file.cancelWriting();
        return false;
    }
    // The file device reports a write that found no room as a resource error.
    if (file.write(contents) != contents.size()) {
        t.noSpace = file.error() == QFileDevice::ResourceError || lacksSpace(errno);
        t.why = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.commit())
        return true;
    t.noSpace = file.error() == QFileDevice::ResourceError || lacksSpace(errno);
    t.why = file.errorString();
    return false;
}

bool writeAll(int fd, const QByteArray& contents)
{
    qsizetype written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.constData() + written, static_cast<size_t>(contents.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// The same replacement in one step, without waiting for the disk: a temporary file next to the
// target, renamed over it. A process killed at any point leaves the old file or the new one whole;
// only a power cut can lose what the kernel has not written back yet.
bool writeWithoutSync(const QString& path, const QByteArray& contents, WriteTry& t)
{
    static std::atomic<unsigned> serial {0};
    // Like QSaveFile: a link is followed.
    QByteArray targetName = QFile::encodeName(path);
    struct stat existing { };
    if (::lstat(targetName.constData(), &existing) == 0 && S_ISLNK(existing.st_mode))
        targetName = QFile::encodeName(QFileInfo(path).symLinkTarget());
    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = targetName + ".tmp-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(serial++);
        // Owner-only from the start, as the durable writer leaves it: also where an older
        // version left the file readable by others.
        fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    t.opened = fd >= 0;
    const auto failed = [&t] {
        t.noSpace = lacksSpace(errno);
        t.why = errnoText(errno);
    };
    if (!t.opened) {
        failed();
        return false;
    }
    bool ok = writeAll(fd, contents);
    // The mode given to open() is cut by the umask, never widened: set it outright.
    if (ok)
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    if (!ok)
        failed();
    if (::close(fd) != 0 && ok) {
        failed();
        ok = false;
    }
    if (ok && ::rename(tempName.constData(), targetName.constData()) != 0) {
        failed();
        ok = false;
    }
    if (!ok)
        ::unlink(tempName.constData());
    return ok;
}

// A file system with no more room than this for the files under a folder, for tests.
struct SpaceLimit {
    std::mutex mutex;
    QString folder;
    std::optional<std::int64_t> bytes;
};

SpaceLimit& spaceLimit()
{
    static SpaceLimit instance;
    return instance;
}

// Whether the limit leaves no room for `contents` in place of the file at `path`.
bool overSpaceLimit(const QString& path, const QByteArray& contents)
{
    auto& l = spaceLimit();
    std::lock_guard lock(l.mutex);
    if (!l.bytes || !path.startsWith(l.folder + QLatin1Char('/')))
        return false;
    std::int64_t used = 0;
    QDirIterator walk(l.folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        used += walk.fileInfo().size();
    }
    const QFileInfo existing(path);
    return used - (existing.isFile() ? existing.size() : 0) + contents.size() > *l.bytes;
}

bool writeOnce(const QString& path, const QByteArray& contents, WriteTry& t)
{
    if (overSpaceLimit(path, contents)) {
        t = {true, true, errnoText(ENOSPC)};
        return false;
    }
    return Runtime::currentIsFasterThanRealTime() ? writeWithoutSync(path, contents, t)
                                                  : writeDurably(path, contents, t);
}

// The stored files that wait for room on their file system, with the size of their newest
// contents and the file system's device, and what makes room for them.
struct WaitingForSpace {
    std::mutex mutex;
    std::map<QString, std::pair<std::int64_t, dev_t>> waiting;
    std::function<std::int64_t(const QString&, std::int64_t)> roomMaker;
};

WaitingForSpace& waitingForSpace()
{
    static WaitingForSpace instance;
    return instance;
}

std::optional<dev_t> deviceOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

void noteWaitingForSpace(const QString& path, std::optional<std::int64_t> bytes)
{
    auto& w = waitingForSpace();
    if (!bytes) {
        std::lock_guard lock(w.mutex);
        w.waiting.erase(path);
        return;
    }
    const std::optional<dev_t> device = deviceOf(QFileInfo(path).absolutePath());
    std::lock_guard lock(w.mutex);
    if (device)
        w.waiting.insert_or_assign(path, std::pair {*bytes, *device});
}

// Asks whoever makes room (the log files) for `bytes` on the file system of `path`; the bytes freed.
std::int64_t makeRoom(const QString& path, std::int64_t bytes)
{
    std::function<std::int64_t(const QString&, std::int64_t)> maker;
    {
        auto& w = waitingForSpace();
        std::lock_guard lock(w.mutex);
        maker = w.roomMaker;
    }
    return maker ? maker(path, bytes) : 0;
}

// The stored files whose last write failed, with why. A file that keeps failing (a full disk) is
// tried again and again by its store: said when it starts and when it is written again.
struct FailingWrites {
    std::mutex mutex;
    std::map<QString, QString> failing;
};

FailingWrites& failingWrites()
{
    static FailingWrites instance;
    return instance;
}

void noteWriteOutcome(const QString& path, bool written, const QString& why)
{
    auto& f = failingWrites();
    std::unique_lock lock(f.mutex);
    const auto it = f.failing.find(path);
    if (written) {
        if (it == f.failing.end())
            return;
        f.failing.erase(it);
        lock.unlock();
        platformLog(PlatformLogLevel::Warning, QStringLiteral("Storage"),
            QStringLiteral("Wrote %1 again; what waited for it is stored").arg(path));
        return;
    }
    if (it != f.failing.end())
        return;
    f.failing.emplace(path, why);
    lock.unlock();
    platformLog(PlatformLogLevel::Error, QStringLiteral("Storage"),
        QStringLiteral("Could not write %1 (%2); its newest contents wait in memory and are tried again")
            .arg(path, why));
}

} // namespace

void noteWriteWithheld(const QString& path, const QString& why)
{
    auto& f = failingWrites();
    std::lock_guard lock(f.mutex);
    f.failing.try_emplace(path, why);
}

namespace {

bool writeNow(const QString& path, const QByteArray& contents)
{
    WriteTry t;
    bool written = writeOnce(path, contents, t);
    // Files written often live in folders that are there: the folder is made when a write finds
    // it missing, not before every write.
    if (!written && !t.opened) {
        if (AppDirectories::ensureExists(QFileInfo(path).absolutePath()))
            written = writeOnce(path, contents, t);
    }
    // The user's data comes before the log files: from the moment it finds no room, the log files
    // stop growing, and older ones make room for it before it is tried once more.
    if (!written && t.noSpace) {
        noteWaitingForSpace(path, contents.size());
        if (makeRoom(path, contents.size()) > 0)
            written = writeOnce(path, contents, t);
    }
    if (written)
        noteWaitingForSpace(path, std::nullopt);
    else if (!t.noSpace)
        noteWaitingForSpace(path, std::nullopt); // it failed for another reason: room would not help
    noteWriteOutcome(path, written, t.why);
    return written;
}

// One file's newest contents, or what makes them.
struct Held {
    QByteArray contents;
    std::function<std::optional<QByteArray>()> make;
};

struct HeldWrites {
    // Recursive: what makes a file's contents may itself write or flush.
    std::recursive_mutex mutex;
    bool active = false;
    std::chrono::steady_clock::duration interval {};
    std::chrono::steady_clock::time_point flushedAt;
    std::map<QString, Held> held; // by path: each file is written in the order of its name
};

HeldWrites& heldWrites()
{
    static HeldWrites instance;
    return instance;
}

// With the lock held.
bool flushHeld(HeldWrites& h)
{
    h.flushedAt = std::chrono::steady_clock::now();
    // Taken out first: making contents may hold new writes, which wait for the next flush.
    std::map<QString, Held> writing;
    writing.swap(h.held);
    bool allWritten = true;
    for (auto& [path, held] : writing) {
        std::optional<QByteArray> contents = held.make ? held.make() : std::optional(std::move(held.contents));
        if (!contents || writeNow(path, *contents))
            continue;
        allWritten = false; // said by writeNow, once while it keeps failing
        h.held.try_emplace(path, Held {std::move(*contents), {}}); // unless a newer write came meanwhile
    }
    return allWritten;
}

} // namespace

WriteBehind::WriteBehind(std::chrono::milliseconds interval)
{
    auto& h = heldWrites();
    std::lock_guard lock(h.mutex);
    h.active = true;
    h.interval = interval;
    h.flushedAt = std::chrono::steady_clock::now();
}

WriteBehind::~WriteBehind()
{
    auto& h = heldWrites();
    std::lock_guard lock(h.mutex);
    // What still fails stays among the failing writes, which the end of the run names.
    flushHeld(h);
    h.held.clear(); // later writes go straight to disk
    h.active = false;
}

bool sayWhatIsLeftUnwritten()
{
    QStringList unwritten;
    {
        auto& f = failingWrites();
        std::lock_guard lock(f.mutex);
        for (const auto& [path, why] : f.failing)
            unwritten << path;
        // Said once: these are accounted for.
        f.failing.clear();
    }
    {
        // Nothing tries them again: the log files need not wait for them any more.
        auto& w = waitingForSpace();
        std::lock_guard lock(w.mutex);
        w.waiting.clear();
    }
    if (unwritten.isEmpty())
        return true;
    platformLog(PlatformLogLevel::Error, QStringLiteral("Storage"),
        QStringLiteral("The run ends with what it last had for %1 unwritten")
            .arg(unwritten.join(QStringLiteral(", "))));
    return false;
}

bool holdWriteBehind(const QString& path, std::function<std::optional<QByteArray>()> make)
{
    auto& h = heldWrites();
    std::lock_guard lock(h.mutex);
    if (!h.active)
        return false;
    h.held.insert_or_assign(path, Held {{}, std::move(make)});
    if (std::chrono::steady_clock::now() - h.flushedAt >= h.interval)
        flushHeld(h);
    return true;
}

bool flushWrittenBehind()
{
    auto& h = heldWrites();
    std::lock_guard lock(h.mutex);
    return h.held.empty() || flushHeld(h);
}

bool writeFileAtomically(const QString& path, const QByteArray& contents)
{
    auto& h = heldWrites();
    {
        std::lock_guard lock(h.mutex);
        if (h.active) {
            h.held.insert_or_assign(path, Held {contents, {}});
            if (std::chrono::steady_clock::now() - h.flushedAt >= h.interval)
                flushHeld(h);
            return true;
        }
    }
    return writeNow(path, contents);
}

std::int64_t bytesWaitingForSpace(const QString& folder)
{
    auto& w = waitingForSpace();
    {
        std::lock_guard lock(w.mutex);
        if (w.waiting.empty())
            return 0;
    }
    const std::optional<dev_t> device = deviceOf(folder);
    if (!device)
        return 0;
    std::lock_guard lock(w.mutex);
    std::int64_t bytes = 0;
    for (const auto& [path, waiting] : w.waiting)
        if (waiting.second == *device)
            bytes += waiting.first;
    return bytes;
}

void setRoomMaker(std::function<std::int64_t(const QString& path, std::int64_t bytes)> maker)
{
    auto& w = waitingForSpace();
    std::lock_guard lock(w.mutex);
    w.roomMaker = std::move(maker);
}

bool onSameFileSystem(const QString& a, const QString& b)
{
    const auto first = deviceOf(a);
    return first && first == deviceOf(b);
}

void setSpaceLimitForTesting(const QString& folder, std::optional<std::int64_t> bytes)
{
    auto& l = spaceLimit();
    std::lock_guard lock(l.mutex);
    l.folder = QDir::cleanPath(folder);
    l.bytes = bytes;
}

int removeStaleAtomicWriteFiles(const QString& path)
{
    // QSaveFile writes into a QTemporaryFile named after the file and six random letters or digits.
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    int removed = 0;
    const auto candidates = QDir(target.absolutePath()).entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files);
    for (const QFileInfo& candidate : candidates) {
        const QString suffix = candidate.fileName().mid(prefix.size());
        // Random letters and digits mix; a name of one kind only ("backup") is someone's own file.
        const bool ascii = std::all_of(
            suffix.begin(), suffix.end(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
        const int kinds = int(std::any_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLower(); }))
            + int(std::any_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isUpper(); }))
            + int(std::any_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isDigit(); }));
        const bool temporary = ascii && kinds >= 2;
        if (temporary && QFile::remove(candidate.absoluteFilePath()))
            ++removed;
    }
    // The unsynced writer's own temporary files: the name, ".tmp-", its process id and a serial.
    static const QRegularExpression unsyncedName(QStringLiteral("^\\.tmp-[0-9]+-[0-9]+$"));
    const auto unsynced = QDir(target.absolutePath()).entryInfoList({prefix + QStringLiteral("tmp-*")}, QDir::Files);
    for (const QFileInfo& candidate : unsynced) {
        if (unsyncedName.match(candidate.fileName().mid(target.fileName().size())).hasMatch()
            && QFile::remove(candidate.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace voltaro
