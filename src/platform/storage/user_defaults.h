#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/storage/defaults_value.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace voltaro {

// The typed key-value store behind all persisted preferences and records. One JSON file holds
// every key with its type, so types survive a reload. A value of the wrong type reads as absent.
// Changes reach the disk atomically by the next turn of the main queue, or at once with
// synchronize(). A file that is not JSON is moved aside (logged) and the store starts empty; a
// value that cannot be read costs only its key, and a file cut short or damaged part way keeps
// the values before the damage (the file as it was is kept in a copy); a file that cannot be read
// at all (no permission, not a regular file, bigger than kMaxFileBytes) is left in place and not
// written over until a later write can read it.
class UserDefaults {
public:
    // Opens (or starts) the store in `filePath`; an empty path keeps everything in memory.
    explicit UserDefaults(QString filePath = {});
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The store of the current AppContext: `<config dir>/defaults.json`.
    static UserDefaults& standard();

    std::optional<DefaultsValue> object(const QString& key) const;
    bool contains(const QString& key) const;

    bool boolForKey(const QString& key) const; // false when absent
    std::int64_t integerForKey(const QString& key) const; // 0 when absent
    double doubleForKey(const QString& key) const; // 0 when absent
    std::optional<QString> stringForKey(const QString& key) const;
    std::optional<QByteArray> dataForKey(const QString& key) const;
    std::optional<Date> dateForKey(const QString& key) const;
    std::optional<DefaultsValue::Array> arrayForKey(const QString& key) const;
    std::optional<DefaultsValue::Dictionary> dictionaryForKey(const QString& key) const;

    // Setting the value a key already holds changes nothing and writes nothing.
    void set(const QString& key, DefaultsValue value);
    // Like set(), for a value that changes often and costs little to lose (the time of the last
    // check): it reaches the disk with the next prompt write, synchronize() or the store's end,
    // and at the latest kLazyWriteDelay seconds later.
    void setLazily(const QString& key, DefaultsValue value);
    static constexpr double kLazyWriteDelay = 300;
    void removeObject(const QString& key);
    DefaultsValue::Dictionary dictionaryRepresentation() const;

    // Keeps a copy of the value under `key` in a file next to the store, named like an unreadable
    // file moved aside ("<file>.<key>.corrupt-<seconds>"): for a reader that found the value
    // unusable, before it is replaced. Data is copied as its bytes, other values as their stored
    // JSON. Returns the copy's path; nothing when there is no such value or file, or the copy
    // could not be written.
    std::optional<QString> keepValueAside(const QString& key) const;

    // The bytes of a data value under `key` that could not be read because its text is not base64,
    // decoded leniently (what does not belong to base64 skipped): for a reader that can check
    // what it gets, where the strict reading found nothing. None when `key` holds no such value.
    std::optional<QByteArray> salvageDataForKey(const QString& key) const;

    // A bigger file is not read (nor written over): the settings, the known dongle, the fleet link
    // and the charge history an older version kept here come to a few megabytes at most.
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

    // Writes pending changes now; false when the file could not be written (the previous file
    // is then left as it was and the changes stay pending).
    bool synchronize();
    QString filePath() const { return filePath_; }

    // Replaces the file writer, for tests of failing writes. The writer returns false on failure.
    using Writer = std::function<bool(const QString& path, const QByteArray& contents)>;
    void setWriterForTesting(Writer writer);

private:
    void load();
    void scheduleWrite();
    QByteArray serialized() const;

    QString filePath_;
    DefaultsValue::Dictionary values_;
    std::map<QString, QByteArray> damagedData_; // data values whose text is not base64, by key
    bool dirty_ = false;
    bool unread_ = false; // the file exists and could not be read yet
    bool writeScheduled_ = false;
    WorkItem lazyWrite_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Writer writer_;
    bool realWriter_ = true; // no test writer: the file may be written behind
    bool heldBehind_ = false; // a write of the file waits in the write-behind
};

} // namespace voltaro
