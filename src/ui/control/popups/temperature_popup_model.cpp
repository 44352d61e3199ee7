/*
 * Carries the cutoff level between the slider and the selected device's settings record.
 * setValue() touches only the model's copy; commit() writes it to the record, saves, and posts a
 * request for a charge action.
 */
#include "ui/control/popups/temperature_popup_model.h"

#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/notification_center.h"
#include "ui/control/popups/current_engine.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

void TemperaturePopupModel::onAppear()
{
    const int index = selectedDeviceIndex();
    const auto& settings = SettingsStore::shared().settings();
    // The sign is tested before the cast, because a negative int would turn into a huge size_t.
    if (index >= 0 && std::size_t(index) < settings.size())
        tempCutoffValue = double(settings[std::size_t(index)].cutoffTemperature);
    temperatureDescription = unavailableText;
}

void TemperaturePopupModel::setValue(double value)
{
    // 2.4 becomes 2, 2.5 becomes 3, and 7 is first clamped to 3.
    const double rounded = std::round(std::clamp(value, 1.0, 3.0));
    if (rounded != tempCutoffValue)
        tempCutoffValue = rounded;
}

bool TemperaturePopupModel::commit()
{
    const int index = selectedDeviceIndex();
    auto& store = SettingsStore::shared();
    if (index < 0 || std::size_t(index) >= store.settings().size())
        return false;
    const auto level = static_cast<std::int64_t>(tempCutoffValue);
    // An unchanged level ends here, without a save or a notification.
    if (store.settings()[std::size_t(index)].cutoffTemperature == level)
        return false;
    store.modify(std::size_t(index), [level](SettingsStruct& s) { s.cutoffTemperature = level; });
    store.saveSettings(store.settings());
    // Posted once the record holds the new level, so a handler that reads the settings finds it.
    NotificationCenter::shared().post(Notifications::requestTakeChargeAction);
    VoltaroLogger::important(QStringLiteral("Temperature cutoff changed to %1 - triggering charge action").arg(level),
        LogCategory::settings);
    return true;
}

} // namespace voltaro
