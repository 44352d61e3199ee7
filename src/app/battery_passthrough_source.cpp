/*
 * Connects the engine's passthrough interface to the stored mode and the shared car-host detector,
 * keeping no state, so each call asks them afresh.
 */
#include "app/battery_passthrough_source.h"

#include "battery/car_host_detector.h"
#include "battery/data_passthrough_mode.h"

namespace voltaro {

DataPassthroughMode BatteryPassthroughSource::mode()
{
    return DataPassthrough::current();
}

void BatteryPassthroughSource::setMode(DataPassthroughMode mode)
{
    DataPassthrough::setCurrent(mode);
}

bool BatteryPassthroughSource::isCarHostConnected()
{
    return CarHostDetector::shared().isCarHostConnected();
}

} // namespace voltaro
