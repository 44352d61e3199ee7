#include "ui/scheduler/schedule_editor_model.h"

#include "common/settings_store.h"
#include "platform/format/calendar.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>

namespace voltaro {

namespace {

const QString kPrefix = QStringLiteral("ModernSchedulePickerView: ");

std::optional<int> decimal(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool inDay(int hour, int minute)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

} // namespace

ScheduleEditorModel::ScheduleEditorModel(Inputs inputs, std::function<void()> close, std::function<int()> selectedIndex)
    : inputs_(std::move(inputs))
    , close_(std::move(close))
    , selectedIndex_(std::move(selectedIndex))
{
    const auto now = Calendar::current().components(Clock::now());
    selectedHour = now.hour;
    selectedMinute = now.minute;
    consoleLine(kPrefix + QStringLiteral("INIT - dayIndex: ") + QString::number(inputs_.dayIndex)
        + QStringLiteral(", taskIndex: ") + QString::number(inputs_.taskIndex));
    consoleLine(kPrefix + QStringLiteral("INIT - existingScheduleContent: ")
        + inputs_.existingScheduleContent.value_or(QStringLiteral("nil")));
    consoleLine(kPrefix + QStringLiteral("INIT - isEditing will be: ") + flagText(isEditing()));
    if (inputs_.existingScheduleContent && inputs_.existingScheduleBaseLevel && inputs_.existingScheduleTopupLevel) {
        consoleLine(kPrefix + QStringLiteral("INIT - Initializing state with existing data"));
        baseLevel = *inputs_.existingScheduleBaseLevel;
        topupLevel = *inputs_.existingScheduleTopupLevel;
        forcePDMode1 = inputs_.existingForcePDMode1.value_or(false);
        onlyOneTime = inputs_.existingOnlyOneTime.value_or(false);
        if (const auto time = extractTimeComponents(*inputs_.existingScheduleContent)) {
            selectedHour = time->first;
            selectedMinute = time->second;
            consoleLine(kPrefix + QStringLiteral("INIT - Successfully initialized with time ")
                + QString::number(selectedHour) + u':' + QString::number(selectedMinute) + QStringLiteral(", base: ")
                + QString::number(baseLevel) + QStringLiteral("%, topup: ") + QString::number(topupLevel)
                + QStringLiteral("%"));
        } else {
            consoleLine(kPrefix + QStringLiteral("INIT - Failed to parse time from existing content: '")
                + *inputs_.existingScheduleContent + u'\'');
        }
    } else {
        consoleLine(kPrefix + QStringLiteral("INIT - No existing data, using defaults"));
    }
}

QString ScheduleEditorModel::title() const
{
    return isEditing() ? QStringLiteral("Edit Schedule") : QStringLiteral("New Schedule");
}

QString ScheduleEditorModel::subtitle() const
{
    const int d = inputs_.dayIndex;
    return QStringLiteral("for ") + (d >= 0 && d < weekdays.size() ? weekdays[d] : QStringLiteral("Day"));
}

QString ScheduleEditorModel::emoji() const
{
    const int d = inputs_.dayIndex;
    return d >= 0 && d < weekdayEmoji.size() ? weekdayEmoji[d] : QString();
}

std::optional<std::pair<int, int>> ScheduleEditorModel::extractTimeComponents(const QString& content)
{
    consoleLine(kPrefix + QStringLiteral("extractTimeComponents called with content: '") + content + u'\'');
    QString time;
    if (content.startsWith(QLatin1String("Target: "))) {
        time = content.mid(8);
        consoleLine(kPrefix + QStringLiteral("Found 'Target:' prefix, extracted: '") + time + u'\'');
    } else if (content.contains(u':') && content.contains(QLatin1String("Base"))) {
        const QStringList words = content.split(u' ', Qt::SkipEmptyParts);
        time = words.isEmpty() ? QString() : words.first();
        consoleLine(kPrefix + QStringLiteral("Found old format, extracted time: '") + time + u'\'');
    } else {
        time = content;
        consoleLine(kPrefix + QStringLiteral("Using content as-is: '") + time + u'\'');
    }
    std::optional<std::pair<int, int>> result;
    const QStringList pieces = time.split(u':', Qt::SkipEmptyParts);
    if (pieces.size() == 2) {
        const auto hour = decimal(pieces[0]);
        const auto minute = decimal(pieces[1].left(2));
        if (hour && minute) {
            consoleLine(kPrefix + QStringLiteral("Successfully parsed with simple method - hour: ")
                + QString::number(*hour) + QStringLiteral(", minute: ") + QString::number(*minute));
            result = std::pair {*hour, *minute};
        }
    }
    if (!result) {
        const QTime parsed = QLocale().toTime(time, QLocale::ShortFormat);
        if (parsed.isValid()) {
            consoleLine(kPrefix + QStringLiteral("Successfully parsed with .short style - hour: ")
                + QString::number(parsed.hour()) + QStringLiteral(", minute: ") + QString::number(parsed.minute()));
            result = std::pair {parsed.hour(), parsed.minute()};
        }
    }
    if (!result) {
        const QTime parsed = QTime::fromString(time, QStringLiteral("HH:mm"));
        if (parsed.isValid()) {
            consoleLine(kPrefix + QStringLiteral("Successfully parsed with HH:mm format - hour: ")
                + QString::number(parsed.hour()) + QStringLiteral(", minute: ") + QString::number(parsed.minute()));
            result = std::pair {parsed.hour(), parsed.minute()};
        }
    }
    // A stored "25:99" would otherwise reach the wheels and be saved back as it is.
    if (result && !inDay(result->first, result->second))
        result.reset();
    if (!result)
        consoleLine(kPrefix + QStringLiteral("Failed to parse time from '") + time + u'\'');
    return result;
}

ScheduleItem ScheduleEditorModel::builtItem() const
{
    return ScheduleItem::make(selectedHour, selectedMinute, baseLevel, topupLevel, forcePDMode1, onlyOneTime);
}

bool ScheduleEditorModel::hasConflict(int day, int hour, int minute, bool exemptOldTime) const
{
    const int index = selectedIndex_();
    const auto& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return false;
    const auto& week = settings[static_cast<std::size_t>(index)].weekScheduleArray;
    if (day < 0 || static_cast<std::size_t>(day) >= week.size())
        return false;
    std::optional<std::pair<int, int>> oldTime;
    if (isEditing())
        oldTime = extractTimeComponents(*inputs_.existingScheduleContent);
    // The order the day list shows: by time, equal times in stored order.
    std::vector<ScheduleTimeStruct> entries = week[static_cast<std::size_t>(day)];
    std::stable_sort(entries.begin(), entries.end(),
        [](const auto& a, const auto& b) { return std::pair(a.hour, a.minute) < std::pair(b.hour, b.minute); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (isEditing() && day == inputs_.dayIndex && static_cast<int>(i) == inputs_.taskIndex)
            continue;
        if (exemptOldTime && oldTime && e.hour == oldTime->first && e.minute == oldTime->second)
            continue;
        if (e.hour == hour && e.minute == minute) {
            consoleLine(kPrefix + QStringLiteral("Conflict found on day ") + QString::number(day)
                + QStringLiteral(" at ") + QString::number(hour) + u':' + QString::number(minute));
            return true;
        }
    }
    return false;
}

void ScheduleEditorModel::saveSchedule()
{
    if (!levelsValid())
        return;
    std::optional<int> hitDay;
    if (setForEntireWeek) {
        for (int d = 0; d < 7 && !hitDay; ++d)
            if (hasConflict(d, selectedHour, selectedMinute, isEditing()))
                hitDay = d;
    } else if (hasConflict(inputs_.dayIndex, selectedHour, selectedMinute, false)) {
        hitDay = inputs_.dayIndex;
    }
    if (hitDay) {
        const int d = *hitDay;
        const QString dayName = d >= 0 && d < weekdays.size() ? weekdays[d] : QStringLiteral("this day");
        conflictMessage = QStringLiteral("\u26A0\uFE0F A schedule already exists at ")
            + formatC("%02d:%02d", selectedHour, selectedMinute) + QStringLiteral(" on ") + dayName
            + QStringLiteral(".\n\nPlease choose a different time or edit the existing schedule.");
        showingConflictAlert = true;
        return;
    }
    if (inputs_.onSave)
        inputs_.onSave(builtItem(), setForEntireWeek);
    if (close_)
        close_();
}

void ScheduleEditorModel::confirmDelete()
{
    showingDeleteAlert = false;
    if (inputs_.onDelete)
        inputs_.onDelete();
    if (close_)
        close_();
}

void ScheduleEditorModel::cancel()
{
    if (close_)
        close_();
}

} // namespace voltaro
