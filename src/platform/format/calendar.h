#pragma once

#include "platform/runtime/date.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

namespace voltaro {

// Local-calendar arithmetic in one time zone (the system's unless given). Weekday indices run
// Sunday = 0 to Saturday = 6. A wall time that does not exist (the hour skipped when daylight
// saving starts) resolves to the first valid instant after it, the end of the gap; a wall time
// that happens twice (the hour repeated when it ends) resolves to the first occurrence.
class Calendar {
public:
    struct Components {
        int year = 0, month = 0, day = 0;
        int hour = 0, minute = 0, second = 0;
        int weekday = 0; // Sunday = 0
    };

    explicit Calendar(QTimeZone zone = systemZone());
    static Calendar current() { return Calendar(); }
    // The system's time zone. Looking it up touches three files, so the answer is kept for a
    // minute of real time; a change of the TZ variable is seen at once.
    static QTimeZone systemZone();

    const QTimeZone& timeZone() const { return zone_; }

    Components components(Date date) const;
    QDate localDate(Date date) const;
    int weekday(Date date) const; // Sunday = 0
    static int weekdayIndex(const QDate& day); // Sunday = 0
    // Seconds since local midnight of that day (wall-clock, so 23 or 25 h days still end at 24 h).
    int secondsOfDay(Date date) const;

    Date startOfDay(Date date) const;
    Date startOfDay(const QDate& day) const;
    bool isDateInSameDay(Date a, Date b) const;
    bool isDateInToday(Date date, Date now) const;

    // The same wall time `days` days later (or earlier); gaps and repeats resolve as above.
    Date dateByAddingDays(int days, Date date) const;
    // `day` at the wall time hour:minute:second.
    Date date(const QDate& day, int hour, int minute, int second = 0) const;
    // The wall time hour:minute:second on the local day of `date`.
    Date dateBySettingTime(int hour, int minute, int second, Date date) const;
    // The first instant strictly after `after` whose wall time is hour:minute.
    Date nextDate(int hour, int minute, Date after) const;

private:
    QTimeZone zone_;
};

} // namespace voltaro
