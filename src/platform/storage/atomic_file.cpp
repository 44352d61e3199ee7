#include "platform/storage/atomic_file.h"

#include "platform/runtime/platform_log.h"
#include "platform/runtime/runtime.h"
#include "platform/storage/app_directories.h"

#include <QDir>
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
#include <sys/stat.h>
#include <unistd.h>

namespace voltaro {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeDurably(const QString& path, const QByteArray& contents, bool& opened, QString& why)
{
    QSaveFile file(path);
    opened = file.open(QIODevice::WriteOnly);
    if (!opened) {
        why = file.errorString();
        return false;
    }
    // Owner-only, also where an older version left the file readable by others (the temporary
    // file takes over the old file's permissions).
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        why = errnoText(errno);
        file.cancelWriting();
        return false;
    }
    if (file.write(contents) != contents.size()) {
        why = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.commit())
        return true;
    why = file.errorString();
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
bool writeWithoutSync(const QString& path, const QByteArray& contents, bool& opened, QString& why)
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
    opened = fd >= 0;
    if (!opened) {
        why = errnoText(errno);
        return false;
    }
    bool ok = writeAll(fd, contents);
    // The mode given to open() is cut by the umask, never widened: set it outright.
    if (ok)
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    if (!ok)
        why = errnoText(errno);
    if (::close(fd) != 0 && ok) {
        why = errnoText(errno);
        ok = false;
    }
    if (ok && ::rename(tempName.constData(), targetName.constData()) != 0) {
        why = errnoText(errno);
        ok = false;
    }
    if (!ok)
        ::unlink(tempName.constData());
    return ok;
}

bool writeOnce(const QString& path, const QByteArray& contents, bool& opened, QString& why)
{
    return Runtime::currentIsFasterThanRealTime() ? writeWithoutSync(path, contents, opened, why)
                                                  : writeDurably(path, contents, opened, why);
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
    bool opened = false;
    QString why;
    bool written = writeOnce(path, contents, opened, why);
    // Files written often live in folders that are there: the folder is made when a write finds
    // it missing, not before every write.
    if (!written && !opened) {
        if (AppDirectories::ensureExists(QFileInfo(path).absolutePath()))
            written = writeOnce(path, contents, opened, why);
    }
    noteWriteOutcome(path, written, why);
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
