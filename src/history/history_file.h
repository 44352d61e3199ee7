#pragma once

#include "platform/format/json.h"
#include "platform/runtime/result.h"

#include <QString>
#include <functional>
#include <optional>

namespace voltaro {

// One JSON object in a file of its own, replaced atomically on every write. A file that was read
// and does not parse is moved aside (and logged) rather than overwritten, so nothing is lost
// silently; a file that could not be read at all (no permission, no file handle left) stays where
// it is, and the reader tries again later.
class HistoryFile {
public:
    explicit HistoryFile(QString path);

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
    // Copies the file next to itself as "<file>.corrupt-<seconds>", before a writer drops parts
    // of it that it could not read. Returns the copy's path.
    std::optional<QString> keepCopyAside() const;

    // Replaces the file writer, for tests of failing writes; an empty one restores the real one.
    using Writer = std::function<bool(const QString& path, const QByteArray& contents)>;
    void setWriterForTesting(Writer writer);

private:
    QString asidePath() const;
    // Ends a spell of failed reads, saying so once.
    void readAgain() const;

    QString path_;
    Writer writer_;
    bool realWriter_ = true;
    mutable bool unreadable_ = false; // the last read failed, and that was said
};

} // namespace voltaro
