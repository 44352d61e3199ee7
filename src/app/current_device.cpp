/*
 * Maps the engine's selected index to a copy of the matching settings record, using index 0 while
 * no connection service or engine exists.
 */
#include "app/current_device.h"

#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

std::optional<SettingsStruct> currentDeviceRecord()
{
    const auto& settings = SettingsStore::shared().settings();
    long long index = 0;
    if (auto* service = AppContext::current().find<MainEngineService>(); service && service->engine)
        index = service->engine->currentSelectedDevice;
    // Covers an empty array too: even the default index 0 is then out of range.
    if (index < 0 || index >= static_cast<long long>(settings.size()))
        return std::nullopt;
    return settings[static_cast<std::size_t>(index)];
}

} // namespace voltaro
