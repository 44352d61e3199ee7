#include "history/charge_event_store.h"

#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/user_defaults.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

const char* const kSerialKey = "serial";
const char* const kNextSerialKey = "nextSerial";

void logProblem(const QString& message)
{
    VoltaroLogger::error(QStringLiteral("Charge history: ") + message, LogCategory::general);
}

struct DecodedLog {
    std::vector<RecordedChargeEvent> events;
    std::int64_t nextSerial = 1;
    bool skipped = false;
    QStringList problems; // to be said
};

// Said on the next turn, as the history file's own problems are: the history is read while the
// application is put together, before a terminal shows the lines meant for people.
void sayLater(const QStringList& problems)
{
    if (!problems.isEmpty())
        MainQueue::post([problems] {
            for (const QString& problem : problems)
                logProblem(problem);
        });
}

// What this program records: a date after the one stored dates count from, a level and a limit in
// percent.
bool withinRange(const ChargeEvent& event)
{
    return event.date.timeIntervalSinceReferenceDate() >= 0 && event.batteryLevel >= 0 && event.batteryLevel <= 100
        && event.target >= 0 && event.target <= 100;
}

// Element by element: one unreadable event costs that event, not the whole history. Events without
// a recording number (from older versions) are numbered after the others, in date order.
DecodedLog decodeLog(const json::Json& array, std::int64_t storedNextSerial)
{
    DecodedLog result;
    if (!array.is_array()) {
        result.problems << QStringLiteral("the stored log is not a list; starting an empty one");
        result.skipped = true;
        return result;
    }
    std::vector<std::pair<std::optional<std::int64_t>, ChargeEvent>> read;
    std::size_t outOfRange = 0;
    QString firstOutOfRange;
    for (std::size_t i = 0; i < array.size(); ++i) {
        try {
            const auto& element = array[i];
            auto event = json::decode<ChargeEvent>(element);
            if (!withinRange(event)) {
                // Damage as well: left out like an unreadable event, not kept to be aged out unsaid.
                if (outOfRange++ == 0)
                    firstOutOfRange = QStringLiteral("event %1: date %2, level %3, target %4")
                                          .arg(i)
                                          .arg(event.date.timeIntervalSinceReferenceDate(), 0, 'f', 0)
                                          .arg(event.batteryLevel)
                                          .arg(event.target);
                continue;
            }
            read.emplace_back(json::Reader(element).optional<std::int64_t>(kSerialKey), std::move(event));
        } catch (const json::DecodeError& e) {
            result.skipped = true;
            result.problems << QStringLiteral("skipped unreadable event %1 (%2)")
                                   .arg(QString::number(i),
                                       QString::fromStdString(e.prefixed("[" + std::to_string(i) + "]").what()));
        }
    }
    if (outOfRange > 0) {
        result.skipped = true;
        result.problems << QStringLiteral("skipped %1 of %2 event(s) out of range (the first: %3)")
                               .arg(outOfRange)
                               .arg(array.size())
                               .arg(firstOutOfRange);
    }
    std::stable_sort(
        read.begin(), read.end(), [](const auto& a, const auto& b) { return a.second.date < b.second.date; });
    std::int64_t next = std::max<std::int64_t>(storedNextSerial, 1);
    for (const auto& [serial, event] : read)
        if (serial && *serial >= next)
            next = *serial + 1;
    for (auto& [serial, event] : read) {
        const std::int64_t number = serial ? *serial : next++;
        result.events.push_back({number, std::move(event)});
    }
    result.nextSerial = next;
    return result;
}

std::optional<json::Json> parseData(const std::optional<QByteArray>& data, const QString& key)
{
    if (!data)
        return std::nullopt;
    try {
        return json::parse(*data);
    } catch (const json::DecodeError& e) {
        logProblem(QStringLiteral("the stored %1 is unreadable (%2)").arg(key, QString::fromStdString(e.what())));
        return std::nullopt;
    }
}

} // namespace

ChargeEventStore::ChargeEventStore(const QString& directory, UserDefaults& defaults)
    : defaults_(defaults)
    , logFile_(directory + QStringLiteral("/charge_history.json"), kMaxLogFileBytes)
    , accumulatorFile_(directory + QStringLiteral("/charge_session.json"), kMaxAccumulatorFileBytes)
{
    // Only this store writes its files: a temporary file next to one is left from a write that
    // was cut short.
    for (const HistoryFile* file : {&logFile_, &accumulatorFile_})
        if (removeStaleAtomicWriteFiles(file->path()) > 0)
            logProblem(QStringLiteral("removed what an interrupted write of %1 left behind").arg(file->path()));
    migrateFromDefaults();
    loadLog();
    loadAccumulatorFile();
}

ChargeEventStore::~ChargeEventStore()
{
    retry_.cancel();
    // A write held behind cannot make its text once the store is gone: the last state is
    // written in its place.
    *alive_ = false;
    if (std::exchange(logHeldBehind_, false))
        logWritePending_ = true;
    if (logWritePending_ && writeLog())
        logWritePending_ = false;
    if (accumulatorUnsaved_)
        writeAccumulator();
}

void ChargeEventStore::scheduleRetry()
{
    if (retry_.isPending())
        return;
    retry_ = MainQueue::after(kRetryInterval, [this] { retryFiles(); });
}

void ChargeEventStore::retryFiles()
{
    if ((logUnread_ || logWritePending_) && writeLog() && std::exchange(logWritePending_, false)) {
        // A recovery, not a problem.
        VoltaroLogger::notice(QStringLiteral("Charge history: the new event is stored now"), LogCategory::general);
        accumulatorUnsaved_ = true; // the stored open period may go now
    }
    if (accumulatorUnread_ || accumulatorUnsaved_)
        writeAccumulator();
    if (logUnread_ || logWritePending_ || accumulatorUnread_ || accumulatorUnsaved_)
        scheduleRetry();
}

ChargeEventStore& ChargeEventStore::shared()
{
    auto& context = AppContext::current();
    if (auto* found = context.find<ChargeEventStore>())
        return *found;
    auto store = std::make_shared<ChargeEventStore>(AppDirectories::stateDir(), UserDefaults::standard());
    auto& ref = *store;
    context.set<ChargeEventStore>(std::move(store));
    return ref;
}

// Values that an older version kept in the defaults store move into the files once; the defaults
// keep them until the file holding them is written.
void ChargeEventStore::migrateFromDefaults()
{
    if (defaults_.contains(kLogKey)) {
        if (!logFile_.exists()) {
            const auto document = parseData(defaults_.dataForKey(kLogKey), kLogKey);
            auto decoded = document ? decodeLog(*document, 1) : DecodedLog {};
            log_ = std::move(decoded.events);
            encoded_.clear();
            nextSerial_ = decoded.nextSerial;
            if (decoded.skipped)
                defaults_.keepValueAside(kLogKey);
            sayLater(decoded.problems);
            if (writeLog())
                defaults_.removeObject(kLogKey);
        } else {
            defaults_.removeObject(kLogKey);
        }
    }
    if (defaults_.contains(kAccumulatorKey)) {
        if (!accumulatorFile_.exists()) {
            try {
                if (const auto document = parseData(defaults_.dataForKey(kAccumulatorKey), kAccumulatorKey))
                    accumulator_ = json::decode<ChargeSessionAccumulator>(*document);
            } catch (const json::DecodeError& e) {
                logProblem(
                    QStringLiteral("the stored open period is unreadable (%1)").arg(QString::fromStdString(e.what())));
            }
            if (writeAccumulator())
                defaults_.removeObject(kAccumulatorKey);
        } else {
            defaults_.removeObject(kAccumulatorKey);
        }
    }
}

void ChargeEventStore::loadLog()
{
    const auto read = logFile_.read();
    if (!read.ok()) {
        logUnread_ = true;
        scheduleRetry();
        return;
    }
    const bool retried = std::exchange(logUnread_, false);
    const auto& root = read.value();
    if (!root)
        return;
    // Events recorded while the file could not be read join the stored ones, numbered after them.
    std::vector<RecordedChargeEvent> meanwhile;
    if (retried)
        meanwhile = std::move(log_);
    encoded_.clear();
    const json::Reader reader(*root);
    std::int64_t storedNext = 1;
    try {
        storedNext = reader.value<std::int64_t>(kNextSerialKey, 1);
    } catch (const json::DecodeError&) {
    }
    auto decoded = decodeLog(root->value(kLogKey.toStdString(), json::Json::array()), storedNext);
    if (decoded.skipped) {
        // The next write drops what could not be read; keep the original for inspection.
        if (const auto aside = logFile_.keepCopyAside())
            decoded.problems << QStringLiteral("kept the file as it was in ") + *aside;
    }
    sayLater(decoded.problems);
    log_ = std::move(decoded.events);
    nextSerial_ = decoded.nextSerial;
    for (auto& recorded : meanwhile) {
        recorded.serial = nextSerial_;
        if (insert(recorded, log_, Clock::now()))
            ++nextSerial_;
    }
    // What was read of a file that breaks off is written back whole (the file as it was is kept).
    if (logFile_.readInPart() && !writeLog()) {
        logWritePending_ = true;
        scheduleRetry();
    }
}

void ChargeEventStore::loadAccumulatorFile()
{
    const auto read = accumulatorFile_.read();
    if (!read.ok()) {
        accumulatorUnread_ = true;
        scheduleRetry();
        return;
    }
    const bool retried = std::exchange(accumulatorUnread_, false);
    const auto& root = read.value();
    if (!root)
        return;
    const auto it = root->find(kAccumulatorKey.toStdString());
    if (it == root->end())
        return;
    try {
        auto stored = json::decode<ChargeSessionAccumulator>(*it);
        // Read late: a period that this run has already begun to fill is the one kept, and the
        // stored one stays in a copy.
        if (retried && accumulator_ != ChargeSessionAccumulator {}) {
            if (const auto aside = accumulatorFile_.keepCopyAside())
                logProblem(QStringLiteral("the open period read late was kept in ") + *aside);
            return;
        }
        accumulator_ = std::move(stored);
        if (accumulatorFile_.readInPart())
            writeAccumulator();
    } catch (const json::DecodeError& e) {
        const auto aside = accumulatorFile_.keepCopyAside();
        logProblem(QStringLiteral("the stored open period is unreadable (%1); starting a new one, %2")
                       .arg(QString::fromStdString(e.what()),
                           aside ? QStringLiteral("kept the file as it was in ") + *aside
                                 : QStringLiteral("no copy could be kept")));
        accumulator_ = {};
    }
}

bool ChargeEventStore::writeLog()
{
    if (logUnread_) {
        loadLog();
        if (logUnread_) {
            // Not written over: what this run recorded stays in memory, and the run's end names
            // the file as one left unwritten.
            noteWriteWithheld(logFile_.path(), logFile_.unreadableReason());
            return false;
        }
    }
    // Where files are written behind, the text is made when the file goes out: the whole history
    // once per flush rather than once per event.
    if (*alive_) {
        std::weak_ptr<bool> alive = alive_;
        const bool held = logFile_.holdSerialized([this, alive]() -> std::optional<QByteArray> {
            const auto living = alive.lock();
            if (!living || !*living)
                return std::nullopt;
            logHeldBehind_ = false;
            return serializedLog();
        });
        if (held) {
            logHeldBehind_ = true;
            return true;
        }
    }
    return logFile_.writeSerialized(serializedLog());
}

QByteArray ChargeEventStore::serializedLog()
{
    // The file is `{"<log key>":[<event>,...],"nextSerial":<n>}`, written compactly: the texts of
    // events written before are reused, and those of events gone from the log are dropped.
    std::unordered_map<std::int64_t, std::string> kept;
    kept.reserve(log_.size());
    QByteArray text;
    text.reserve(static_cast<qsizetype>(log_.size()) * 200 + 64);
    text.append('{').append(QByteArrayView(json::Json(kLogKey.toStdString()).dump())).append(":[");
    bool first = true;
    for (const auto& recorded : log_) {
        auto cached = encoded_.find(recorded.serial);
        if (cached == encoded_.end()) {
            try {
                json::Json element = recorded.event.toJson();
                element[kSerialKey] = recorded.serial;
                cached = encoded_.insert_or_assign(recorded.serial, element.dump()).first;
            } catch (const json::EncodeError& e) {
                logProblem(
                    QStringLiteral("left out an event that cannot be stored (%1)").arg(QString::fromUtf8(e.what())));
                continue;
            }
        }
        if (!first)
            text.append(',');
        first = false;
        text.append(QByteArrayView(cached->second));
        kept.insert({recorded.serial, std::move(cached->second)});
        encoded_.erase(cached);
    }
    encoded_ = std::move(kept);
    text.append("],").append(QByteArrayView(json::Json(kNextSerialKey).dump())).append(':');
    text.append(QByteArrayView(json::Json(nextSerial_).dump())).append('}');
    return text;
}

bool ChargeEventStore::writeAccumulator()
{
    if (accumulatorUnread_)
        loadAccumulatorFile();
    if (accumulatorUnread_ || logWritePending_) {
        if (accumulatorUnread_)
            noteWriteWithheld(accumulatorFile_.path(), accumulatorFile_.unreadableReason());
        accumulatorUnsaved_ = true;
        scheduleRetry();
        return false;
    }
    accumulatorUnsaved_ = false;
    json::Json root = json::Json::object();
    try {
        root[kAccumulatorKey.toStdString()] = accumulator_.toJson();
    } catch (const json::EncodeError& e) {
        logProblem(QStringLiteral("the open period cannot be stored (%1)").arg(QString::fromUtf8(e.what())));
        return false;
    }
    return accumulatorFile_.write(root);
}

std::vector<ChargeEvent> ChargeEventStore::events() const
{
    std::vector<ChargeEvent> result;
    result.reserve(log_.size());
    for (const auto& recorded : log_)
        result.push_back(recorded.event);
    return result;
}

void ChargeEventStore::record(const ChargeEvent& event)
{
    RecordedChargeEvent recorded {nextSerial_, event};
    recorded.event.session = accumulator_.stats();
    if (!insert(recorded, log_, Clock::now()))
        return;
    ++nextSerial_;
    accumulator_ = {};
    if (writeLog()) {
        logWritePending_ = false;
        writeAccumulator();
    } else if (!std::exchange(logWritePending_, true)) {
        // The closed period is in the event only: the stored one stays until the event is stored.
        // A file that cannot be read is not written over: that is the cause, said with it.
        const QString cause = logUnread_ ? QStringLiteral(" (%1 cannot be read: %2; it is left in place)")
                                               .arg(logFile_.path(), logFile_.unreadableReason())
                                         : QString();
        logProblem(QStringLiteral("the new event could not be stored%1; the open period stays stored as it was "
                                  "until it is, trying again every %2 s")
                       .arg(cause)
                       .arg(kRetryInterval));
        scheduleRetry();
    }
    MainQueue::post([] { NotificationCenter::shared().post(Notifications::chargeEventLogChanged); });
}

void ChargeEventStore::record(Date date, ChargeEventKind kind, int batteryLevel, int target, bool lowPower)
{
    record(ChargeEvent {date, kind, batteryLevel, target, lowPower, std::nullopt});
}

bool ChargeEventStore::insert(const RecordedChargeEvent& recorded, std::vector<RecordedChargeEvent>& log, Date now)
{
    const ChargeEvent& event = recorded.event;
    if (event.date.timeIntervalSince(now) > kFutureToleranceSeconds)
        return false;
    std::size_t p = log.size();
    while (p > 0 && log[p - 1].event.date > event.date)
        --p;
    if (p > 0 && log[p - 1].event.kind == event.kind)
        return false;
    log.insert(log.begin() + static_cast<std::ptrdiff_t>(p), recorded);

    // The cut-off follows the clock too, so that one event dated ahead cannot purge real history.
    const Date newest = std::min(log.back().event.date, now);
    const Date cutoff = newest.addingTimeInterval(-kRetentionSeconds);
    std::erase_if(log, [&](const RecordedChargeEvent& e) { return e.event.date < cutoff; });
    if (log.size() > kMaxEvents)
        log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(kMaxEvents));
    return true;
}

void ChargeEventStore::saveAccumulator(const ChargeSessionAccumulator& accumulator)
{
    accumulator_ = accumulator;
    writeAccumulator();
}

bool ChargeEventStore::isSampleDue(Date at)
{
    return accumulator_.isSampleDue(at);
}

bool ChargeEventStore::addSample(const ChargeSessionSample& sample, Date at)
{
    if (!accumulator_.add(sample, at))
        return false;
    accumulatorUnsaved_ = true;
    if (!accumulatorSavedAt_ || std::abs(at.timeIntervalSince(*accumulatorSavedAt_)) >= kSampleWriteInterval) {
        accumulatorSavedAt_ = at;
        writeAccumulator();
    }
    return true;
}

std::optional<UserBatteryHealth> ChargeEventStore::userBatteryHealth() const
{
    const auto data = defaults_.dataForKey(kUserHealthKey);
    if (!data)
        return std::nullopt;
    try {
        return json::decodeDocument<UserBatteryHealth>(*data);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace voltaro
