#pragma once

#include "platform/format/json.h"
#include "platform/runtime/result.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

// One JSON object in a file of its own, replaced atomically on every write. A file that was read
// and does not parse is moved aside (and logged) rather than overwritten, so nothing is lost
// silently; one that breaks off gives what it holds before the break, and is copied aside first; a file that could not
// be read at all (no permission, no file handle left) stays where it is, and the reader tries again later.
class HistoryFile {
public:
    // A file bigger than `maxBytes` (or anything but a regular file) is left where it is and
    // read as one that cannot be read.
    HistoryFile(QString path, qint64 maxBytes);

    const QString& path() const { return path_; }
    bool exists() const;
    // The stored object; none when the file is missing or was unusable (then moved aside); an
    // ErrorKind::Io error (logged) when it could not be read: then nothing was moved.
    Result<std::optional<json::Json>> read() const;
    // Replaces the file; false (logged) when it could not be written, the old file then stays.
    bool write(const json::Json& object) const;
    // The same with the object already serialized (compact, as `json::serialize` writes it).
    bool writeSerialized(const QByteArray& text) const;
    // Where files are written behind (and no test writer is set), holds a write whose text `make`
    // produces when the file goes out, and returns true; otherwise false, and the caller writes.
    bool holdSerialized(std::function<std::optional<QByteArray>()> make) const;
    // Why the file could not be read the last time it was tried, or empty.
    const QString& unreadableReason() const { return *unreadable_; }
    // Whether the last read gave only what came before a break in the file: the caller writes
    // what it read back, so that the next start finds the file whole.
    bool readInPart() const { return *readInPart_; }
    // Copies the file next to itself as "<file>.corrupt-<seconds>", before a writer drops parts
    // of it that it could not read. Returns the copy's path.
    std::optional<QString> keepCopyAside() const;

    // Replaces the file writer, for tests of failing writes; an empty one restores the real one.
    using Writer = std::function<bool(const QString& path, const QByteArray& contents)>;
    void setWriterForTesting(Writer writer);

private:
    QString asidePath() const;

    QString path_;
    qint64 maxBytes_;
    // Why the file could not be read the last time, or empty; shared by copies of this file.
    std::shared_ptr<QString> unreadable_ = std::make_shared<QString>();
    // The copy made of a file read only in part, until a caller asks for one.
    std::shared_ptr<bool> readInPart_ = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<QString>> copyOfLastRead_ = std::make_shared<std::optional<QString>>();
    Writer writer_;
    bool realWriter_ = true;
};

} // namespace voltaro
