/*
 * Gives access to the current AppContext's detector, whose start() only sets a flag and logs once,
 * leaving the reported host state at its defaults.
 */
#include "battery/car_host_detector.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

CarHostDetector& CarHostDetector::shared()
{
    return AppContext::current().get<CarHostDetector>();
}

void CarHostDetector::start()
{
    if (started_)
        return;
    started_ = true;
    VoltaroLogger::debug(QStringLiteral("CarHostDetector: no\u2011op on desktop"), LogCategory::control);
}

} // namespace voltaro
