#pragma once

#include <QByteArray>
#include <QString>

namespace voltaro {

// Replaces the file at `path` with `contents` in one step (its folder made when missing): a
// reader sees the old file or the new one, never half of either. False when the file could not
// be written.
bool writeFileAtomically(const QString& path, const QByteArray& contents);

} // namespace voltaro
