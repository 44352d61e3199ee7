#pragma once

#include "common/settings_struct.h"
#include "platform/runtime/date.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"
#include "platform/system/sound_output.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// Names this manager defines; each text is the name itself.
namespace SoundAlarmNotifications {
inline const QString batteryLevelDidChange = QStringLiteral("batteryLevelDidChange");
inline const QString scannerMaxAttemptsReached = QStringLiteral("scannerMaxAttemptsReached");
inline const QString silentReconnectionStarted = QStringLiteral("silentReconnectionStarted");
inline const QString silentReconnectionStopped = QStringLiteral("silentReconnectionStopped");
inline const QString reconnectionStatusChanged = QStringLiteral("reconnectionStatusChanged");
inline const QString isReconnectingKey = QStringLiteral("isReconnecting");
} // namespace SoundAlarmNotifications

// The alarm for the time when no dongle enforces the charge limit: while the current device's
// settings ask for it and no control engine runs, it watches the host battery, schedules local
// notifications for the estimated arrival at the target while charging, and sounds the configured
// alarm with an immediate notification when the target is reached (once per approach, at most
// once in 300 s). Console lines start "SoundNotificationManager: ".
class SoundNotificationManager {
public:
    static inline const QString alarmCategory = QStringLiteral("VOLTARO_ALARM");
    static inline const QString checkBatteryAction = QStringLiteral("CHECK_BATTERY");
    static inline const QString stopAlarmAction = QStringLiteral("STOP_ALARM");
    static inline const QString primaryIdentifier = QStringLiteral("voltaro.target.primary");
    static inline const QString backupIdentifierPrefix = QStringLiteral("voltaro.target.backup.");
    static inline const QString reachedIdentifierPrefix = QStringLiteral("voltaro.target.reached");
    // The alert telling that the alarm stands in for the dongle.
    static inline const QString alarmWarningTitle = QStringLiteral("Sound Alarm Active");
    static constexpr double cooldownSeconds = 300;
    static constexpr double schedulingGuardSeconds = 300;
    static constexpr double rateWindowSeconds = 600;

    SoundNotificationManager();
    ~SoundNotificationManager();
    SoundNotificationManager(const SoundNotificationManager&) = delete;
    SoundNotificationManager& operator=(const SoundNotificationManager&) = delete;

    static SoundNotificationManager& shared();

    void setupNotificationObservers();
    void loadSettings();
    void checkForTargetReached();
    void forceCheck();
    void showAlarmWarningIfNeeded();
    void disableAlarm();
    void setReconnecting(bool reconnecting);
    void disableScannerFailureMonitoring();
    void resetScannerFailureMonitoring();
    std::optional<SettingsStruct> currentDeviceSettings() const;
    void triggerTargetReachedAlarm();
    void voltaroConnected();
    void voltaroDisconnected();
    void scheduleEstimatedNotifications(int currentLevel, int target);
    std::optional<double> estimateTimeToTarget(int currentLevel, int target);
    void updateChargingRate(int level);
    void cancelScheduledNotifications();
    void appDidEnterBackground();
    void appWillEnterForeground();

    // Sounds and notifications.
    void updateSettings(const QString& ringtone, float volume, double duration);
    void playTestAlarm(const QString& ringtone, float volume, double duration);
    void playConfiguredAlarm();
    void stopAlarm();
    // The ways to sound, tried in order until one plays. Whether a file played is known only once
    // its player has decoded it and sound came out, so each way tells through `done`: at once when
    // it cannot start, otherwise when the player reports. A stopped or replaced player never
    // reports, so a stopped alarm goes no further down the list.
    using Played = std::function<void(bool played)>;
    void playDesktopAlarm(const QString& ringtone, float volume, double duration);
    void playSystemAudioFile(const QString& ringtone, float volume, double duration, Played done);
    void playBundledSound(const QString& ringtone, float volume, double duration, Played done);
    void playRepeatedSystemSound(const QString& ringtone, double duration);
    void playPreview(const QString& ringtone, float volume);
    void playDesktopPreview(const QString& ringtone, float volume);
    void previewSystemAudioFile(const QString& ringtone, float volume, Played done);
    void previewBundledSound(const QString& ringtone, float volume, Played done);
    bool previewSystemSound(const QString& ringtone);
    static QString systemSoundPath(const QString& ringtone);
    static QString bundledSoundName(const QString& ringtone);
    static quint32 systemSoundID(const QString& ringtone);
    void scheduleNotification(Date at, const QString& identifier, const QString& title, const QString& body);
    void postTargetReachedNotification(int level, int target);

    // Called with the new state after each reconnection change; nothing assigns it by default.
    std::function<void(bool)> reconnectionStatusCallback;

    bool isPlayingAlarm() const { return isPlayingAlarm_; }
    bool hasReachedTargetBefore() const { return hasReachedTargetBefore_; }
    bool hasShownAlarmWarning() const { return hasShownAlarmWarning_; }
    bool isReconnecting() const { return isReconnecting_; }
    std::optional<Date> lastTargetReachedTime() const { return lastTargetReachedTime_; }
    const QStringList& scheduledNotificationIdentifiers() const { return scheduledNotificationIdentifiers_; }
    double lastChargingRate() const { return lastChargingRate_; }
    const QString& alarmRingtone() const { return alarmRingtone_; }
    float alarmVolume() const { return alarmVolume_; }
    double alarmDuration() const { return alarmDuration_; }
    bool hasAudioPlayer() const { return audioPlayer_ != nullptr; }

private:
    struct RateSample {
        int level;
        Date time;
    };
    bool engineRunning() const;
    std::optional<std::size_t> currentDeviceIndex() const;
    void presentAlarmWarningAlert(const SettingsStruct& record);
    void withdrawAlarmWarning();
    std::optional<QUrl> bundledSoundUrl(const QString& ringtone) const;
    // The alarm's notification category with its "Check Battery" and "Disable Alarm" actions.
    static void registerAlarmCategory();
    // Plays `url` as the alarm sound for `duration` (loops = duration / length) or, without a
    // duration, once as a preview. Writes `failureLine` and the error when it cannot be loaded or
    // played, `successLine` once it plays, and tells `done`.
    void playFile(const QUrl& url, float volume, std::optional<double> duration, const QString& failureLine,
        const QString& successLine, Played done);
    // Runs `body` after `seconds` on the main queue unless the manager is gone by then.
    void later(double seconds, std::function<void()> body);

    std::unique_ptr<AudioPlayer> audioPlayer_;
    std::uint64_t audioPlayerSerial_ = 0;
    std::unique_ptr<AudioPlayer> previewPlayer_;
    bool isPlayingAlarm_ = false;
    int lastBatteryLevel_ = 0;
    bool hasReachedTargetBefore_ = false;
    std::shared_ptr<Timer> soundTimer_;
    bool hasShownAlarmWarning_ = false;
    std::optional<Date> lastTargetReachedTime_;
    std::optional<Date> lastScheduledNotificationTime_;
    QStringList scheduledNotificationIdentifiers_;
    double lastChargingRate_ = 0;
    std::vector<RateSample> chargingRateHistory_;
    std::shared_ptr<Timer> scanFailureMonitorTimer_;
    std::optional<Date> lastScanAttemptTime_;
    int consecutiveFailedAttempts_ = 0;
    bool isReconnecting_ = false;
    QString alarmRingtone_ = QStringLiteral("Default");
    float alarmVolume_ = 0.8f;
    double alarmDuration_ = 10;
    std::vector<ObserverToken> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
