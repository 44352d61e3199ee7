/*
 * The base source forwards each call to the battery side, while current() decides whether callers
 * get it or a replacement.
 */
#include "engine/passthrough_source.h"

#include "battery/car_play_host_detector.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

DataPassthroughMode PassthroughSource::mode()
{
    return DataPassthrough::current();
}

void PassthroughSource::setMode(DataPassthroughMode mode)
{
    DataPassthrough::setCurrent(mode);
}

bool PassthroughSource::isCarPlayHostConnected()
{
    return CarPlayHostDetector::shared().isCarPlayHostConnected();
}

PassthroughSource& PassthroughSource::current()
{
    // Looked up on every call, so a source installed later is used from the next call on.
    if (auto* installed = AppContext::current().find<PassthroughSource>())
        return *installed;
    static PassthroughSource defaults;
    return defaults;
}

} // namespace voltaro
