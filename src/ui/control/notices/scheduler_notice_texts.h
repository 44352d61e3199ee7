#pragma once

#include <QString>
#include <cstdint>

namespace voltaro {

// The texts and accent of the scheduler notice, from the seconds until the top-up.
namespace SchedulerNoticeTexts {

// "purple" up to an hour, "yellow" up to two hours, "blue" beyond (also while in progress).
QString accentColorName(std::int64_t seconds);
// "Top-up in progress" or "Top-up starts in 1h 20m" / "... in 59m".
QString titleText(std::int64_t seconds, bool inProgress);

// Whether the control screen shows the notice.
struct Conditions {
    bool hasNotice = false;
    std::int64_t topup = 0;
    bool dismissed = false;
    bool isReconnecting = false;
    bool handshakePending = false;
    int currentSoC = -1;
};
bool isShown(const Conditions& conditions);

} // namespace SchedulerNoticeTexts

} // namespace voltaro
