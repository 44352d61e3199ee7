/*
 * Gives access to the current AppContext's detector, whose start() watches nothing: the first call
 * sets a flag and logs, and later calls return at once.
 */
#include "battery/car_play_host_detector.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

CarPlayHostDetector& CarPlayHostDetector::shared()
{
    return AppContext::current().get<CarPlayHostDetector>();
}

void CarPlayHostDetector::start()
{
    if (started_)
        return;
    started_ = true;
    VoltaroLogger::debug(QStringLiteral("CarPlayHostDetector: no\u2011op on desktop"), LogCategory::control);
}

} // namespace voltaro
