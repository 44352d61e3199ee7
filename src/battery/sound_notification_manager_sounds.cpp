// The alarm sounds and the local notifications of the sound alarm.
#include "battery/sound_notification_manager.h"

#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/system/local_notifications.h"

#include <cmath>
#include <limits>

namespace voltaro {

namespace {

void line(const QString& text)
{
    consoleLine(QStringLiteral("SoundNotificationManager: ") + text);
}

QString dateText(Date date)
{
    return date.toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// The desktop's sound theme stands in for the system's alarm sounds.
const QString kSoundTheme = QStringLiteral("file:///usr/share/sounds/freedesktop/stereo/");

// Each row gives one ringtone id its three sounds in the order they are tried: a file name inside
// kSoundTheme, a bundled resource name without extension, and a number for playSystemSound().
struct Ringtone {
    const char* id;
    const char* systemFile;
    const char* resource;
    quint32 systemSound;
};

// Looked up by the lower-cased id; an unknown id takes the first row's sounds.
const Ringtone kRingtones[] = {
    {"default", "bell.oga", "bell", 1000},
    {"bell", "bell.oga", "bell", 1000},
    {"chime", "complete.oga", "chime", 1001},
    {"alarm", "alarm-clock-elapsed.oga", "alarm", 1005},
    {"notification", "message-new-instant.oga", "notification", 1003},
    {"beep", "beep.oga", "beep", 1000},
    {"ding", "message.oga", "ding", 1001},
};

const Ringtone& ringtoneRow(const QString& ringtone)
{
    // The ids in the table must stay lower case, or they can never match. "Chime" and "chime" find
    // the same row.
    const QString id = ringtone.toLower();
    for (const auto& row : kRingtones)
        if (id == QLatin1String(row.id))
            return row;
    // An unknown id gets the bell row, whose sounds equal those of the default row.
    return kRingtones[1];
}

// Tried in this order by bundledSoundUrl(); the first one that exists wins.
const char* const kResourceExtensions[] = {"wav", "mp3", "aiff", "m4a"};

} // namespace

// The result is the text of a file URL, not a plain path, so callers parse it with QUrl.
QString SoundNotificationManager::systemSoundPath(const QString& ringtone)
{
    return kSoundTheme + QLatin1String(ringtoneRow(ringtone).systemFile);
}

QString SoundNotificationManager::bundledSoundName(const QString& ringtone)
{
    return QLatin1String(ringtoneRow(ringtone).resource);
}

quint32 SoundNotificationManager::systemSoundID(const QString& ringtone)
{
    return ringtoneRow(ringtone).systemSound;
}

// Changes only the values in memory, for the next configured alarm. A sound already playing was
// given its own copies, and nothing is written to the stored defaults that loadSettings() reads.
void SoundNotificationManager::updateSettings(const QString& ringtone, float volume, double duration)
{
    alarmRingtone_ = ringtone;
    alarmVolume_ = volume;
    alarmDuration_ = duration;
    line(QStringLiteral("Updated settings - Ringtone: %1, Volume: %2, Duration: %3s")
             .arg(ringtone, swiftDescription(volume), swiftDescription(duration)));
}

void SoundNotificationManager::playDesktopAlarm(const QString& ringtone, float volume, double duration)
{
    line(QStringLiteral("Playing alarm - ") + ringtone);
    // Each way starts only after the one before has reported failure, which can happen long after
    // this method has returned. The lambdas therefore hold the ringtone, volume and duration by
    // value.
    playSystemAudioFile(ringtone, volume, duration, [this, ringtone, volume, duration](bool played) {
        if (played)
            return;
        playBundledSound(ringtone, volume, duration, [this, ringtone, duration](bool played) {
            if (!played)
                playRepeatedSystemSound(ringtone, duration);
        });
    });
}

void SoundNotificationManager::playFile(const QUrl& url, float volume, std::optional<double> duration,
    const QString& failureLine, const QString& successLine, Played done)
{
    QString error;
    auto player = SoundOutput::shared().makePlayer(url, &error);
    if (!player) {
        line(failureLine + error);
        // Reported before this method returns, so the caller's next way of sounding may already
        // have started by then.
        done(false);
        return;
    }
    player->setVolume(volume);
    if (duration) {
        // A sound of unknown length repeats until the stop after `duration`.
        const double length = player->duration();
        // A 3 s sound in a 10 s alarm gives trunc(3.33) = 3 loops, and a 12 s sound gives 0. The
        // delayed stop below cuts off what runs past the duration.
        const double loops = length > 0 ? std::trunc(*duration / length) : -1;
        // A very short sound could give a count beyond int, and converting such a double to int is
        // undefined in C++.
        player->setNumberOfLoops(
            loops > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(loops));
    }
    // Taken before the move below, which leaves `player` empty while the object itself stays where
    // it is.
    AudioPlayer& started = *player;
    // A preview's player is kept until the next preview replaces it; an alarm's until its stop.
    (duration ? audioPlayer_ : previewPlayer_) = std::move(player);
    std::weak_ptr<bool> alive = alive_;
    // The `done` callbacks use the manager, so the report is dropped once the manager is gone.
    started.play([alive, failureLine, successLine, done = std::move(done)](bool played, const QString& error) {
        if (!alive.lock())
            return;
        line(played ? successLine : failureLine + error);
        done(played);
    });
    if (!duration)
        return;
    // Ties the delayed stop to this player. If an alarm of 10 s is stopped after 4 s and another
    // starts at 5 s, the first stop arrives at 10 s with serial 1, finds serial 2 and leaves the
    // new sound alone.
    const std::uint64_t serial = ++audioPlayerSerial_;
    later(*duration, [this, serial]() {
        if (audioPlayer_ && audioPlayerSerial_ == serial) {
            audioPlayer_->stop();
            audioPlayer_.reset();
        }
    });
}

void SoundNotificationManager::playSystemAudioFile(const QString& ringtone, float volume, double duration, Played done)
{
    const QString path = systemSoundPath(ringtone);
    const QUrl url(path, QUrl::StrictMode);
    // A path that is no local file counts as a failed way, so the caller moves on to the bundled
    // sound.
    if (!url.isValid() || !url.isLocalFile()) {
        line(QStringLiteral("Invalid system sound path: ") + path);
        done(false);
        return;
    }
    playFile(url, volume, duration, QStringLiteral("Failed to play system audio file: "),
        QStringLiteral("Successfully played system audio file: ") + path, std::move(done));
}

std::optional<QUrl> SoundNotificationManager::bundledSoundUrl(const QString& ringtone) const
{
    const QString name = bundledSoundName(ringtone);
    for (const char* extension : kResourceExtensions)
        if (auto url = SoundOutput::shared().bundledResource(name, QLatin1String(extension)))
            return url;
    return std::nullopt;
}

void SoundNotificationManager::playBundledSound(const QString& ringtone, float volume, double duration, Played done)
{
    const auto url = bundledSoundUrl(ringtone);
    if (!url) {
        line(QStringLiteral("No bundled sound found for ") + ringtone);
        done(false);
        return;
    }
    playFile(*url, volume, duration, QStringLiteral("Failed to play bundled sound: "),
        QStringLiteral("Successfully played bundled sound: ") + bundledSoundName(ringtone), std::move(done));
}

void SoundNotificationManager::playRepeatedSystemSound(const QString& ringtone, double duration)
{
    const quint32 id = systemSoundID(ringtone);
    line(QStringLiteral("Playing repeated alarm tone %1 for %2s").arg(id).arg(swiftDescription(duration)));
    SoundOutput::shared().playSystemSound(id);
    // Whole seconds only; a zero or negative duration leaves just the sound already played above.
    const long long seconds = duration > 0 ? static_cast<long long>(std::trunc(duration)) : 0;
    // The first sound was the one at 0 s, so k starts at 1. A duration of 10 gives repeats at 1 to
    // 9 s, ten sounds in all.
    for (long long k = 1; k < seconds; ++k) {
        later(static_cast<double>(k), [this, id, k]() {
            // Queued repeats cannot be withdrawn, so each one tests the flag and stays silent once
            // stopAlarm() has cleared it.
            if (!isPlayingAlarm_)
                return;
            SoundOutput::shared().playSystemSound(id);
            line(QStringLiteral("Repeat %1: Playing alarm tone %2").arg(k).arg(id));
        });
    }
}

void SoundNotificationManager::playConfiguredAlarm()
{
    line(QStringLiteral("Playing configured alarm - Ringtone: %1, Volume: %2, Duration: %3s")
             .arg(alarmRingtone_, swiftDescription(alarmVolume_), swiftDescription(alarmDuration_)));
    // Set before any sound starts, because stopAlarm() does nothing while the flag is false.
    isPlayingAlarm_ = true;
    playDesktopAlarm(alarmRingtone_, alarmVolume_, alarmDuration_);
}

void SoundNotificationManager::playTestAlarm(const QString& ringtone, float volume, double duration)
{
    line(QStringLiteral("Playing test alarm"));
    // Ends a sounding alarm together with its timer, which would otherwise cut the test short.
    stopAlarm();
    isPlayingAlarm_ = true;
    playDesktopAlarm(ringtone, volume, duration);
    // A test sets no soundTimer_, and the player's own delayed stop does not clear
    // isPlayingAlarm_, so the flag is reset here.
    later(duration, [this]() { stopAlarm(); });
}

// Can be called at any time, as it does nothing when no alarm sounds. A preview has its own player
// and plays on.
void SoundNotificationManager::stopAlarm()
{
    if (!isPlayingAlarm_)
        return;
    line(QStringLiteral("Stopping alarm"));
    // Also silences the repeats still queued by playRepeatedSystemSound().
    isPlayingAlarm_ = false;
    if (audioPlayer_)
        audioPlayer_->stop();
    audioPlayer_.reset();
    if (soundTimer_)
        soundTimer_->invalidate();
    // The invalidated timer is dropped as well, so it cannot end an alarm started later.
    soundTimer_.reset();
}

void SoundNotificationManager::playPreview(const QString& ringtone, float volume)
{
    line(QStringLiteral("Playing preview of '%1'").arg(ringtone));
    playDesktopPreview(ringtone, volume);
}

// Follows the same order as playDesktopAlarm() but never sets isPlayingAlarm_, so trying out a
// ringtone does not block a real alarm.
void SoundNotificationManager::playDesktopPreview(const QString& ringtone, float volume)
{
    line(QStringLiteral("Testing preview sounds for '%1'").arg(ringtone));
    previewSystemAudioFile(ringtone, volume, [this, ringtone, volume](bool played) {
        if (played)
            return;
        previewBundledSound(ringtone, volume, [this, ringtone](bool played) {
            if (!played)
                previewSystemSound(ringtone);
        });
    });
}

void SoundNotificationManager::previewSystemAudioFile(const QString& ringtone, float volume, Played done)
{
    const QString path = systemSoundPath(ringtone);
    const QUrl url(path, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) {
        done(false);
        return;
    }
    // The empty duration marks a preview for playFile(): no loop count, no delayed stop, and the
    // player goes into previewPlayer_.
    playFile(url, volume, std::nullopt, QStringLiteral("Failed to play system audio preview: "),
        QStringLiteral("Played system audio preview: ") + path, std::move(done));
}

void SoundNotificationManager::previewBundledSound(const QString& ringtone, float volume, Played done)
{
    const auto url = bundledSoundUrl(ringtone);
    if (!url) {
        done(false);
        return;
    }
    playFile(*url, volume, std::nullopt, QStringLiteral("Failed to play bundled sound preview: "),
        QStringLiteral("Played bundled sound preview: ") + bundledSoundName(ringtone), std::move(done));
}

// Last in the preview order. It sounds once, and its result is true whatever the output did.
bool SoundNotificationManager::previewSystemSound(const QString& ringtone)
{
    const quint32 id = systemSoundID(ringtone);
    SoundOutput::shared().playSystemSound(id);
    line(QStringLiteral("Played alarm tone preview %1").arg(id));
    return true;
}

void SoundNotificationManager::registerAlarmCategory()
{
    // Other parts of the application register categories of their own; add ours beside them.
    LocalNotifications::shared().registerCategory({alarmCategory,
        {{checkBatteryAction, QStringLiteral("Check Battery"), true},
            {stopAlarmAction, QStringLiteral("Disable Alarm"), false}}});
}

void SoundNotificationManager::scheduleNotification(
    Date at, const QString& identifier, const QString& title, const QString& body)
{
    auto& center = LocalNotifications::shared();
    // Registered before the request is added, so that the category it names exists with its two
    // actions.
    registerAlarmCategory();
    NotificationRequest request;
    request.identifier = identifier;
    request.content.title = title;
    request.content.body = body;
    request.content.defaultSound = true;
    request.content.badge = 1;
    request.content.categoryIdentifier = alarmCategory;
    // The request takes a delay, not a date. scheduleEstimatedNotifications() passes only times
    // later than its own `now`.
    request.timeInterval = at.timeIntervalSince(Clock::now());
    std::weak_ptr<bool> alive = alive_;
    center.add(request, [this, alive, identifier, at](std::optional<QString> error) {
        // A failed request is not recorded, so there is nothing to cancel for it later.
        if (error) {
            line(QStringLiteral("Failed to schedule notification: ") + *error);
            return;
        }
        line(QStringLiteral("Scheduled notification '%1' for %2").arg(identifier, dateText(at)));
        // The list is changed from the main queue rather than inside the completion. The manager
        // may be gone by the time this runs, so alive is tested there.
        MainQueue::post([this, alive, identifier]() {
            if (alive.lock())
                scheduledNotificationIdentifiers_.append(identifier);
        });
    });
}

void SoundNotificationManager::postTargetReachedNotification(int level, int target)
{
    NotificationRequest request;
    // The time in the identifier keeps this notice distinct from earlier ones. It is not added to
    // scheduledNotificationIdentifiers_, so the cancelling that checkForTargetReached() does right
    // afterwards leaves it in place.
    request.identifier
        = reachedIdentifierPrefix + QLatin1Char('.') + swiftDescription(Clock::now().timeIntervalSince1970());
    request.content.title = QStringLiteral("Target Charge Reached");
    request.content.body
        = QStringLiteral("Your device has reached %1% (target: %2%). Consider unplugging to preserve battery health.")
              .arg(level)
              .arg(target);
    request.content.defaultSound = true;
    // Shown while the alarm sounds: its actions are the way to stop it from the notification.
    registerAlarmCategory();
    request.content.categoryIdentifier = alarmCategory;
    LocalNotifications::shared().add(request, [](std::optional<QString> error) {
        if (error)
            line(QStringLiteral("Failed to show notification: ") + *error);
    });
}

} // namespace voltaro
