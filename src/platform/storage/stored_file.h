#pragma once

#include <QByteArray>
#include <QString>

namespace voltaro {

// What reading one of Voltaro's own stored files gave.
struct StoredFileRead {
    enum class Outcome {
        missing, // nothing there: the store starts empty
        read, // `contents` holds the whole file
        unreadable // left where it is; `problem` says why
    };
    Outcome outcome = Outcome::missing;
    QByteArray contents;
    QString problem;
};

// Reads `path` only when it is a regular file (a link to one counts) of at most `maxBytes`: a
// FIFO would hang the reader and a device such as /dev/zero would fill memory. Nothing else is
// opened; a file that grows past the cap while it is read is refused as well. Never blocks on
// the thing at `path`.
StoredFileRead readStoredFile(const QString& path, qint64 maxBytes);

} // namespace voltaro
