#pragma once

#include <QByteArray>
#include <QString>

namespace voltaro {

// Replaces the file at `path` with `contents` in one step (its folder made when missing): a
// reader sees the old file or the new one, never half of either. False when the file could not
// be written. The new contents reach the disk before this returns, except while the runtime runs
// faster than real time (a simulation): then the kernel writes them back in its own time.
bool writeFileAtomically(const QString& path, const QByteArray& contents);

// Removes what an atomic write of `path` left behind when the process was killed in the middle of
// it: the temporary "<file>.XXXXXX" next to it (six letters and digits of more than one kind). Only
// for a file no other process writes, at start.
// Returns how many were removed.
int removeStaleAtomicWriteFiles(const QString& path);

} // namespace voltaro
