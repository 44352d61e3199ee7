#pragma once

#include <QByteArray>
#include <QString>

namespace voltaro {

// Replaces the file at `path` with `contents` in one step (its folder made when missing): a
// reader sees the old file or the new one, never half of either. False when the file could not
// be written. The new contents reach the disk before this returns, except while the runtime runs
// faster than real time (a simulation): then the kernel writes them back in its own time.
bool writeFileAtomically(const QString& path, const QByteArray& contents);

} // namespace voltaro
