#include "platform/storage/user_defaults.h"

#include "platform/format/json.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/platform_log.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace voltaro {

namespace {

using Json = nlohmann::json;
const QString kCategory = QStringLiteral("UserDefaults");

// On disk each value is {"t": type, "v": value}, so that 1, 1.0, true, a date and a string of
// base64 stay apart after a reload.
Json encodeValue(const DefaultsValue& value)
{
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return {{"t", "bool"}, {"v", v}};
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return {{"t", "int"}, {"v", v}};
            else if constexpr (std::is_same_v<T, double>)
                // JSON has no NaN or infinity; keep them as text rather than lose the key.
                return std::isfinite(v)
                    ? Json {{"t", "double"}, {"v", v}}
                    : Json {{"t", "double"}, {"v", std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf")}};
            else if constexpr (std::is_same_v<T, QString>)
                return {{"t", "string"}, {"v", v.toStdString()}};
            else if constexpr (std::is_same_v<T, QByteArray>)
                return {{"t", "data"}, {"v", v.toBase64().toStdString()}};
            else if constexpr (std::is_same_v<T, Date>)
                return {{"t", "date"}, {"v", v.timeIntervalSinceReferenceDate()}};
            else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                Json items = Json::array();
                for (const auto& item : v)
                    items.push_back(encodeValue(item));
                return {{"t", "array"}, {"v", items}};
            } else {
                Json items = Json::object();
                for (const auto& [key, item] : v)
                    items[key.toStdString()] = encodeValue(item);
                return {{"t", "dict"}, {"v", items}};
            }
        },
        value.storage());
}

DefaultsValue decodeValue(const Json& j)
{
    if (!j.is_object() || !j.contains("t") || !j.contains("v") || !j["t"].is_string())
        throw std::runtime_error("malformed value");
    const std::string type = j["t"].get<std::string>();
    const Json& v = j["v"];
    if (type == "bool" && v.is_boolean())
        return v.get<bool>();
    // An unsigned value above the 64-bit signed range would wrap to a negative number.
    if (type == "int" && v.is_number_integer()
        && (!v.is_number_unsigned() || v.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()))
        return static_cast<long long>(v.get<std::int64_t>());
    if (type == "double" && v.is_number())
        return v.get<double>();
    if (type == "double" && v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s == "nan")
            return std::nan("");
        if (s == "inf" || s == "-inf")
            return s == "inf" ? HUGE_VAL : -HUGE_VAL;
    }
    if (type == "string" && v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (type == "data" && v.is_string()) {
        // Strict: lenient decoding would turn damaged text into other bytes, read as if stored.
        auto bytes = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(v.get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
        if (bytes)
            return *bytes;
    }
    if (type == "date" && v.is_number())
        return Date::fromReferenceSeconds(v.get<double>());
    if (type == "array" && v.is_array()) {
        DefaultsValue::Array items;
        for (const auto& item : v)
            items.push_back(decodeValue(item));
        return items;
    }
    if (type == "dict" && v.is_object()) {
        DefaultsValue::Dictionary items;
        for (const auto& [key, item] : v.items())
            items.emplace(QString::fromStdString(key), decodeValue(item));
        return items;
    }
    throw std::runtime_error("malformed value of type " + type);
}

// The top level of a stored object split into its members' texts, without reading the values:
// so that one value the JSON reader refuses (1e400, NaN, invalid UTF-8) costs only its own member.
// Where the text breaks off (a file cut short) or stops being JSON, the members before that point
// are returned, with `brokenAt` set to the offset. None when not one member could be read.
struct Members {
    std::vector<std::pair<QByteArray, QByteArray>> items;
    std::optional<qsizetype> brokenAt;
    bool cutShort = false; // the text ends there
};

std::optional<Members> splitMembers(const QByteArray& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipSpace = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    auto skipString = [&] { // at the opening quote
        for (++i; i < n;) {
            const char c = text[i++];
            if (c == '\\')
                ++i;
            else if (c == '"')
                return true;
        }
        return false;
    };
    Members members;
    auto broken = [&]() -> std::optional<Members> {
        if (members.items.empty())
            return std::nullopt;
        members.brokenAt = std::min(i, n);
        members.cutShort = members.cutShort || i >= n;
        return members;
    };
    skipSpace();
    if (i >= n || text[i] != '{')
        return std::nullopt;
    ++i;
    skipSpace();
    if (i < n && text[i] == '}') {
        ++i;
        skipSpace();
        return i == n ? std::optional(members) : std::nullopt;
    }
    for (;;) {
        skipSpace();
        if (i >= n || text[i] != '"')
            return broken();
        const qsizetype keyBegin = i;
        if (!skipString())
            return broken();
        const QByteArray key = text.mid(keyBegin, i - keyBegin);
        skipSpace();
        if (i >= n || text[i] != ':')
            return broken();
        ++i;
        const qsizetype valueBegin = i;
        int depth = 0;
        bool closed = false; // an object or array value whose closing bracket was reached
        while (i < n) {
            const char c = text[i];
            if (c == '"') {
                if (!skipString()) {
                    i = valueBegin;
                    members.cutShort = true;
                    return broken();
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                if (--depth == 0) {
                    ++i;
                    closed = true;
                    break;
                }
            } else if (c == ',' && depth == 0) {
                break;
            }
            ++i;
        }
        if (i >= n && !closed) {
            // Cut short: a value that ends where the text ends may be whole ("7" of "70"), but it
            // cannot be told from one that is not, so it is not taken.
            members.cutShort = true;
            i = valueBegin;
            return broken();
        }
        members.items.emplace_back(key, text.mid(valueBegin, i - valueBegin));
        skipSpace();
        if (i < n && text[i] == ',') {
            ++i;
            continue;
        }
        if (i < n && text[i] == '}') {
            ++i;
            skipSpace();
            if (i == n)
                return members;
        }
        return broken();
    }
}

// The stored values; a value that cannot be read is left out and named in `dropped`, and a data
// value among them that is not base64 is kept as its text in `damaged`. None (with the reason)
// when the text is not a JSON object of which at least one member can be read; `problem` also
// says where a text that breaks off stopped being read.
std::optional<DefaultsValue::Dictionary> decodeStore(const QByteArray& contents, QStringList& dropped, QString& problem,
    std::map<QString, QByteArray>& damaged, bool& brokenOff)
{
    DefaultsValue::Dictionary values;
    brokenOff = false;
    auto take = [&](const QString& key, const Json& item) {
        try {
            values.insert_or_assign(key, decodeValue(item));
        } catch (const std::exception&) {
            dropped << key;
            if (item.is_object() && item.value("t", Json()) == "data" && item.contains("v") && item["v"].is_string())
                damaged.insert_or_assign(key, QByteArray::fromStdString(item["v"].get<std::string>()));
        }
    };
    try {
        // Depth-limited, so that the recursive decoding below stays shallow.
        const Json root = json::parse(contents);
        if (!root.is_object()) {
            problem = QStringLiteral("top level is not an object");
            return std::nullopt;
        }
        for (const auto& [key, item] : root.items())
            take(QString::fromStdString(key), item);
        return values;
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    const auto members = splitMembers(contents);
    if (!members)
        return std::nullopt;
    for (const auto& [keyText, valueText] : members->items) {
        QString key;
        try {
            const Json name = json::parse(keyText);
            if (!name.is_string())
                throw std::runtime_error("key");
            key = QString::fromStdString(name.get<std::string>());
        } catch (const std::exception&) {
            dropped << QStringLiteral("(an unreadable key)");
            continue;
        }
        try {
            take(key, json::parse(valueText));
        } catch (const std::exception&) {
            dropped << key;
        }
    }
    if (members->brokenAt) {
        brokenOff = true;
        problem = members->cutShort
            ? QStringLiteral("it ends after %1 bytes, in the middle of its text").arg(contents.size())
            : QStringLiteral("it stops being JSON at byte %1 of %2").arg(*members->brokenAt).arg(contents.size());
    }
    return values;
}

} // namespace

UserDefaults::UserDefaults(QString filePath)
    : filePath_(std::move(filePath))
    , writer_(writeFileAtomically)
{
    // Only this process writes the file: a temporary file next to it is left from a write that
    // was cut short.
    if (!filePath_.isEmpty() && removeStaleAtomicWriteFiles(filePath_) > 0)
        platformLog(PlatformLogLevel::Warning, kCategory,
            QStringLiteral("Removed what an interrupted write of %1 left behind").arg(filePath_));
    load();
}

UserDefaults::~UserDefaults()
{
    *alive_ = false;
    // A write held behind cannot make its contents once the store is gone: the last state is
    // written now (behind, still, where files are), in its place.
    if (dirty_ || heldBehind_) {
        dirty_ = true;
        synchronize();
    }
}

UserDefaults& UserDefaults::standard()
{
    auto& context = AppContext::current();
    if (auto* found = context.find<UserDefaults>())
        return *found;
    auto store = std::make_shared<UserDefaults>(AppDirectories::configDir() + QStringLiteral("/defaults.json"));
    auto& ref = *store;
    context.set<UserDefaults>(std::move(store));
    return ref;
}

void UserDefaults::load()
{
    flushWrittenBehind(); // the file as this store last wrote it
    if (filePath_.isEmpty())
        return;
    StoredFileRead file = readStoredFile(filePath_, kMaxFileBytes);
    if (file.outcome == StoredFileRead::Outcome::missing) {
        unread_ = false;
        return;
    }
    if (file.outcome == StoredFileRead::Outcome::unreadable) {
        // Not a damaged file: what it holds (the fleet link, which dongle a PIN belongs to) stays
        // there, and the store is not written over it until it has been read.
        const bool first = !std::exchange(unread_, true);
        if (first)
            platformLog(PlatformLogLevel::Error, kCategory,
                QStringLiteral("Could not read %1 (%2); leaving it in place, and keeping changes in memory "
                               "until it can be read")
                    .arg(filePath_, file.problem));
        return;
    }
    if (std::exchange(unread_, false))
        platformLog(PlatformLogLevel::Info, kCategory, QStringLiteral("Read %1 now").arg(filePath_));
    const QByteArray& contents = file.contents;
    QStringList dropped;
    QString problem;
    std::map<QString, QByteArray> damaged;
    bool brokenOff = false;
    if (auto values = decodeStore(contents, dropped, problem, damaged, brokenOff)) {
        values_ = std::move(*values);
        damagedData_ = std::move(damaged);
        if (dropped.isEmpty() && !brokenOff)
            return;
        // The next write leaves those values out: the file as it was is kept for inspection.
        const QString aside = filePath_ + QStringLiteral(".corrupt-")
            + QString::number(static_cast<qint64>(Clock::now().timeIntervalSince1970()));
        const bool kept = QFile::copy(filePath_, aside);
        const QString copy = kept ? QStringLiteral("kept a copy of the file in ") + aside
                                  : QStringLiteral("could not keep a copy of the file");
        if (brokenOff)
            // Cut short (a full disk, a copy that stopped): what came before the cut is kept.
            platformLog(PlatformLogLevel::Error, kCategory,
                QStringLiteral("%1 is damaged (%2); read the %3 value(s) before the damage%4; %5")
                    .arg(filePath_, problem)
                    .arg(values_.size())
                    .arg(dropped.isEmpty() ? QString() : QStringLiteral(", not ") + dropped.join(QStringLiteral(", ")),
                        copy));
        else
            platformLog(PlatformLogLevel::Error, kCategory,
                QStringLiteral("Could not read the value of %1 in %2; %3, those keys start from their defaults")
                    .arg(dropped.join(QStringLiteral(", ")), filePath_, copy));
        return;
    }
    // Keep the unreadable file for inspection instead of overwriting it.
    const QString aside = filePath_ + QStringLiteral(".corrupt-")
        + QString::number(static_cast<qint64>(Clock::now().timeIntervalSince1970()));
    const bool moved = QFile::rename(filePath_, aside);
    platformLog(PlatformLogLevel::Error, kCategory,
        QStringLiteral("Could not read %1 (%2); %3, starting with an empty store")
            .arg(filePath_, problem,
                moved ? QStringLiteral("moved it to ") + aside : QStringLiteral("could not move it aside")));
}

std::optional<QString> UserDefaults::keepValueAside(const QString& key) const
{
    auto it = values_.find(key);
    if (filePath_.isEmpty() || it == values_.end())
        return std::nullopt;
    const auto* data = it->second.as<QByteArray>();
    const QByteArray contents = data ? *data : QByteArray::fromStdString(encodeValue(it->second).dump());
    QString name = key;
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_'); // keys are free text; a file name is not
    const QString base = filePath_ + QLatin1Char('.') + name + QStringLiteral(".corrupt-")
        + QString::number(static_cast<qint64>(Clock::now().timeIntervalSince1970()));
    QString aside = base;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (!writeFileAtomically(aside, contents))
        return std::nullopt;
    return aside;
}

std::optional<QByteArray> UserDefaults::salvageDataForKey(const QString& key) const
{
    auto it = damagedData_.find(key);
    if (it == damagedData_.end() || values_.count(key) != 0)
        return std::nullopt;
    return QByteArray::fromBase64(it->second);
}

std::optional<DefaultsValue> UserDefaults::object(const QString& key) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

bool UserDefaults::contains(const QString& key) const
{
    return values_.count(key) != 0;
}

namespace {
template <class T> const T* find(const DefaultsValue::Dictionary& values, const QString& key)
{
    auto it = values.find(key);
    return it == values.end() ? nullptr : it->second.as<T>();
}
} // namespace

bool UserDefaults::boolForKey(const QString& key) const
{
    auto* v = find<bool>(values_, key);
    return v ? *v : false;
}

std::int64_t UserDefaults::integerForKey(const QString& key) const
{
    auto* v = find<std::int64_t>(values_, key);
    return v ? *v : 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    auto* v = find<double>(values_, key);
    return v ? *v : 0.0;
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    auto* v = find<QString>(values_, key);
    return v ? std::optional(*v) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const
{
    auto* v = find<QByteArray>(values_, key);
    return v ? std::optional(*v) : std::nullopt;
}

std::optional<Date> UserDefaults::dateForKey(const QString& key) const
{
    auto* v = find<Date>(values_, key);
    return v ? std::optional(*v) : std::nullopt;
}

std::optional<DefaultsValue::Array> UserDefaults::arrayForKey(const QString& key) const
{
    auto* v = find<DefaultsValue::Array>(values_, key);
    return v ? std::optional(*v) : std::nullopt;
}

std::optional<DefaultsValue::Dictionary> UserDefaults::dictionaryForKey(const QString& key) const
{
    auto* v = find<DefaultsValue::Dictionary>(values_, key);
    return v ? std::optional(*v) : std::nullopt;
}

void UserDefaults::set(const QString& key, DefaultsValue value)
{
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value)
        return;
    values_[key] = std::move(value);
    damagedData_.erase(key);
    scheduleWrite();
}

void UserDefaults::setLazily(const QString& key, DefaultsValue value)
{
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value)
        return;
    values_[key] = std::move(value);
    dirty_ = true;
    if (filePath_.isEmpty() || writeScheduled_ || lazyWrite_.isPending())
        return;
    std::weak_ptr<bool> alive = alive_;
    lazyWrite_ = MainQueue::after(kLazyWriteDelay, [this, alive]() {
        if (alive.expired() || !*alive.lock())
            return;
        synchronize();
    });
}

void UserDefaults::removeObject(const QString& key)
{
    damagedData_.erase(key);
    if (values_.erase(key) != 0)
        scheduleWrite();
}

DefaultsValue::Dictionary UserDefaults::dictionaryRepresentation() const
{
    return values_;
}

void UserDefaults::scheduleWrite()
{
    dirty_ = true;
    if (writeScheduled_ || filePath_.isEmpty())
        return;
    writeScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive]() {
        if (alive.expired() || !*alive.lock())
            return;
        writeScheduled_ = false;
        synchronize();
    });
}

bool UserDefaults::synchronize()
{
    if (!dirty_ || filePath_.isEmpty()) {
        dirty_ = false;
        return true;
    }
    if (unread_) {
        // Read it first: what was set meanwhile goes over what the file holds.
        DefaultsValue::Dictionary changed = values_;
        load();
        if (unread_)
            return false;
        for (auto& [key, value] : changed)
            values_.insert_or_assign(key, std::move(value));
    }
    // Where files are written behind, the text is made when the file goes out: a store that changes
    // every simulated minute is serialised once per flush rather than once per change.
    if (realWriter_ && *alive_) {
        std::weak_ptr<bool> alive = alive_;
        const bool held = holdWriteBehind(filePath_, [this, alive]() -> std::optional<QByteArray> {
            const auto living = alive.lock();
            if (!living || !*living)
                return std::nullopt;
            heldBehind_ = false;
            if (unread_) {
                dirty_ = true; // not over a file that could not be read; the next write tries again
                return std::nullopt;
            }
            return serialized();
        });
        if (held) {
            heldBehind_ = true;
            dirty_ = false;
            lazyWrite_.cancel();
            return true;
        }
    }
    if (!writer_(filePath_, serialized())) {
        // Said to people by the writer, once while the file keeps failing.
        platformLog(PlatformLogLevel::Info, kCategory,
            QStringLiteral("Could not write %1; keeping changes pending").arg(filePath_));
        return false;
    }
    dirty_ = false;
    lazyWrite_.cancel();
    return true;
}

QByteArray UserDefaults::serialized() const
{
    Json root = Json::object();
    for (const auto& [key, value] : values_)
        root[key.toStdString()] = encodeValue(value);
    return QByteArray::fromStdString(root.dump()); // compact: indentation grows with the square of the nesting
}

void UserDefaults::setWriterForTesting(Writer writer)
{
    realWriter_ = !writer;
    writer_ = writer ? std::move(writer) : Writer(writeFileAtomically);
}

} // namespace voltaro
