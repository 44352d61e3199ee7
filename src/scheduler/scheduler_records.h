#pragma once

#include "platform/runtime/date.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace voltaro {

// The schedule occurrence a top-up phase belongs to.
struct SchedulerTopUpOccurrence {
    std::optional<QUuid> device; // the selected device's address
    Date target; // the occurrence's time
    std::int64_t level = 0; // the entry's top-up level

    bool operator==(const SchedulerTopUpOccurrence&) const = default;
};

// The countdown shown on the control screen.
struct SchedulerNotice {
    std::int64_t seconds = 0; // until the top-up starts, or until the schedule's time during it
    std::int64_t topup = 0;
    bool inProgress = false;

    bool operator==(const SchedulerNotice&) const = default;
};

// What a resume of a stopped (or pending) schedule refers to. A resume is honoured only while a
// binding built now would be equal in every field. The engine is named by its serial number.
struct SchedulerResumeBinding {
    std::uint64_t engine = 0;
    QUuid device;
    std::uint64_t generation = 0;
    std::uint64_t pauseRevision = 0;
    bool paused = false;
    Date target;
    std::int64_t base = 0;
    std::int64_t topup = 0;
    bool oneTime = false;
    bool basicPower = false;

    bool operator==(const SchedulerResumeBinding&) const = default;
};

// The phase and expected start for the desktop scheduler card.
struct SchedulerSummaryStatus {
    std::uint64_t engine = 0;
    QUuid device;
    std::uint64_t generation = 0;
    QString phase;
    std::optional<Date> start;

    bool operator==(const SchedulerSummaryStatus&) const = default;
};

} // namespace voltaro
