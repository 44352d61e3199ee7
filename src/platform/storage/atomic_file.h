#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace voltaro {

// Replaces the file at `path` with `contents` in one step (its folder made when missing): a
// reader sees the old file or the new one, never half of either, and the file is the owner's
// alone (0600) whatever the one it replaces was. False when the file could not
// be written. The new contents reach the disk before this returns, except while the runtime runs
// faster than real time (a simulation): then the kernel writes them back in its own time.
bool writeFileAtomically(const QString& path, const QByteArray& contents);

// While one lives, writeFileAtomically() holds what it is given instead of writing it: each file's
// newest contents wait in memory and go to disk (each file replaced in one step, as above) when
// `interval` of real time has passed since the last time they did, and all of them when it ends or
// flushWrittenBehind() is called. For a simulation at full speed, which rewrites the same few files
// every simulated minute, thousands of times a real second: a run killed meanwhile leaves each file
// whole, as it was at the last flush. A write that fails then is logged as an error and tried again
// at the next flush; one that still fails when it ends is left to sayWhatIsLeftUnwritten(). One at
// a time.
class WriteBehind {
public:
    explicit WriteBehind(std::chrono::milliseconds interval = std::chrono::seconds(1));
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
};

// While a write-behind lives, holds a write of `path` whose contents `make` produces when the file
// goes to disk, and returns true; otherwise holds nothing and returns false (the caller writes
// now). For a store that changes far more often than it is flushed: it is serialised once per
// flush, in its state of that moment. The newest hold of a path, of either kind, replaces the one
// before. `make` runs on the thread that flushes; it may return nothing, and then nothing is
// written. Whoever holds such a write and goes away first writes its last state plainly, which
// replaces the held one.
bool holdWriteBehind(const QString& path, std::function<std::optional<QByteArray>()> make);

// At the end of a run, after the last writes (a write-behind ended, the stores gone): says in one
// error line which stored files keep older contents on disk than the run last had for them, as
// their last write failed and none succeeded since, whoever tried it (a write held behind, a store
// trying again on its own timer). Says nothing, and returns true, when every file was written.
// Said once: the files named are forgotten, and the log files wait for them no more.
bool sayWhatIsLeftUnwritten();

// For a store that has newer contents for `path` than the disk and does not write them (what is
// there cannot be read, and is not written over): counted among the files sayWhatIsLeftUnwritten()
// names until a write of `path` succeeds. The store says why itself; this says nothing.
void noteWriteWithheld(const QString& path, const QString& why);

// Writes everything held now; nothing outside a write-behind. Whoever reads a file that may be
// held (a store loading its own file again) calls this first. True when every write succeeded.
bool flushWrittenBehind();

// The bytes of the stored files on the file system of `folder` that wait to be written because it
// had no room for them: their last write failed for lack of space and none succeeded since. While
// any wait, the log files there stop growing, so that room made by anyone goes to them first.
std::int64_t bytesWaitingForSpace(const QString& folder);

// Who gives room to a stored file that found none (the log files): called with the file's path and
// the size of its contents on the thread that writes it, returns the bytes it freed on that file's
// file system; the write is then tried once more. Empty: nobody.
void setRoomMaker(std::function<std::int64_t(const QString& path, std::int64_t bytes)> maker);

// Whether the files or folders at `a` and `b` are on one file system.
bool onSameFileSystem(const QString& a, const QString& b);

// For tests, a disk that is nearly full: a write of a file under `folder` fails for lack of space
// where the regular files under it (the log files among them, which are not held to it) would then
// take more than `bytes`. None with nullopt.
void setSpaceLimitForTesting(const QString& folder, std::optional<std::int64_t> bytes);

// Removes what an atomic write of `path` left behind when the process was killed in the middle of
// it: the temporary "<file>.XXXXXX" next to it (six letters and digits of more than one kind). Only
// for a file no other process writes, at start.
// Returns how many were removed.
int removeStaleAtomicWriteFiles(const QString& path);

} // namespace voltaro
