/*
 * Sets the three figures together with their time, and clears them together, so an empty time
 * tells "no reading" from a real zero.
 */
#include "common/last_stat_reading.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"

namespace voltaro {

void LastStatReading::update(double newAmps, double newVolts, double newWatts)
{
    amps = newAmps;
    volts = newVolts;
    watts = newWatts;
    at = Clock::now();
}

void LastStatReading::reset()
{
    amps = volts = watts = 0;
    at.reset();
}

LastStatReading& LastStatReading::shared()
{
    return AppContext::current().get<LastStatReading>();
}

} // namespace voltaro
