#pragma once

#include "engine/decision/charge_history_decision_tracker.h"
#include "engine/services/charge_session_sampler.h"
#include "history/charge_event.h"
#include "history/charge_session_accumulator.h"
#include "history/history_file.h"
#include "platform/runtime/main_queue.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace voltaro {

class UserDefaults;

// The host's charge history: a log of charging-started and charging-stopped events (30 days, at
// most 5000), each with the statistics of the period it closes, and the running accumulator of the
// open period. The log and the accumulator are rewritten often, so each has a file of its own in
// the state directory instead of a key of the defaults store; an older defaults store's values are
// moved over on first use. Everything runs on the main thread.
class ChargeEventStore : public ChargeHistoryRecorder, public ChargeSessionSampler {
public:
    static constexpr double kRetentionSeconds = 2'592'000; // 30 days
    static constexpr std::size_t kMaxEvents = 5000;
    // Bigger files are not read: the history holds at most kMaxEvents events of a few hundred
    // bytes, the open period one small object.
    static constexpr qint64 kMaxLogFileBytes = 8 * 1024 * 1024;
    static constexpr qint64 kMaxAccumulatorFileBytes = 64 * 1024;
    // Events dated further ahead of the clock than this are refused: a clock set ahead once must
    // not push the real history out.
    static constexpr double kFutureToleranceSeconds = 3600;
    static constexpr std::size_t kMaxUploadBatch = 500;
    // The open period reaches the disk at most this often while samples come in (and always when
    // an event closes it, or the store goes), so that telemetry does not keep the disk busy.
    static constexpr double kSampleWriteInterval = 60;
    // A file that could not be read or written is tried again this often; until then nothing
    // overwrites what it holds.
    static constexpr double kRetryInterval = 60;

    // Keys of the stored documents (also the keys an older defaults store used).
    static inline const QString kLogKey = QStringLiteral("chargeEventLog");
    static inline const QString kAccumulatorKey = QStringLiteral("chargeSessionAccumulator");
    static inline const QString kUserHealthKey = QStringLiteral("userBatteryHealth");

    // Keeps its files in `directory`; `defaults` holds the user-entered battery health and, from
    // older versions, the log and accumulator to take over.
    ChargeEventStore(const QString& directory, UserDefaults& defaults);
    ~ChargeEventStore() override;
    ChargeEventStore(const ChargeEventStore&) = delete;
    ChargeEventStore& operator=(const ChargeEventStore&) = delete;

    // The store of the current AppContext, in the state directory, created on first use.
    static ChargeEventStore& shared();

    // The log, oldest first.
    std::vector<ChargeEvent> events() const;
    // The log with each event's recording number, oldest first by date.
    const std::vector<RecordedChargeEvent>& recordedEvents() const { return log_; }

    // Attaches the open period's statistics to the event (its own `session` is ignored), adds it to
    // the log, starts a new period and posts "chargeEventLogChanged" on the main queue. An event of
    // the same kind as the one before it, or one dated far in the future, is dropped: then nothing
    // changes.
    void record(const ChargeEvent& event);
    void record(Date date, ChargeEventKind kind, int batteryLevel, int target, bool lowPower) override;

    // Adds `event` to `log` (sorted by date) unless the event before it has the same kind or the
    // event lies more than the tolerance after `now`; then drops what is older than 30 days before
    // the newest event or `now`, whichever is earlier, and the oldest beyond 5000. Returns whether
    // the event was added (also when the trimming removed it again).
    static bool insert(const RecordedChargeEvent& event, std::vector<RecordedChargeEvent>& log, Date now);

    // The open period.
    const ChargeSessionAccumulator& loadAccumulator() const { return accumulator_; }
    void saveAccumulator(const ChargeSessionAccumulator& accumulator);

    bool isSampleDue(Date at) override;
    bool addSample(const ChargeSessionSample& sample, Date at) override;

    std::optional<UserBatteryHealth> userBatteryHealth() const;

    // The events to upload next, oldest first, at most 500: those dated strictly after `after` (all
    // without it), within the last 30 days and not after `now` (one dated later goes once the clock
    // has passed it). The date of the last one is the next mark.
    static std::vector<RecordedChargeEvent> uploadCandidates(
        const std::vector<RecordedChargeEvent>& log, std::optional<Date> after, Date now);
    // An upload mark as older versions kept it, the recording number of the last event sent, read
    // as the date of the newest event up to that number. None when the log holds none of them: the
    // older ones are gone, or the numbering started again (the file was lost or moved aside) and
    // has not reached the number, so that nothing in it was sent.
    std::optional<Date> uploadMarkForRecordingNumber(std::int64_t serial) const;

    // The files, for tests.
    HistoryFile& logFile() { return logFile_; }
    HistoryFile& accumulatorFile() { return accumulatorFile_; }

private:
    void loadLog();
    void loadAccumulatorFile();
    void migrateFromDefaults();
    bool writeLog();
    QByteArray serializedLog();
    bool writeAccumulator();
    void scheduleRetry();
    void retryFiles();

    UserDefaults& defaults_;
    HistoryFile logFile_;
    HistoryFile accumulatorFile_;
    std::vector<RecordedChargeEvent> log_;
    // Each stored event's text as the file has it, by serial: a write of a long history then costs
    // a copy of the texts rather than encoding every event again. A stored event never changes;
    // the texts are dropped whenever the log is read anew.
    std::unordered_map<std::int64_t, std::string> encoded_;
    std::int64_t nextSerial_ = 1;
    ChargeSessionAccumulator accumulator_;
    bool accumulatorUnsaved_ = false;
    std::optional<Date> accumulatorSavedAt_; // sample time of the last write
    // A file that exists but could not be read: it is not written over until it has been read.
    bool logUnread_ = false;
    bool accumulatorUnread_ = false;
    // An event is in the log but not yet on disk: the stored open period stays until it is.
    bool logWritePending_ = false;
    WorkItem retry_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool logHeldBehind_ = false; // a write of the log waits in the write-behind
};

} // namespace voltaro
