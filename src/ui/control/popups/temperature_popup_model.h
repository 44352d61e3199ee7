#pragma once

#include <QString>

namespace voltaro {

// The battery temperature popup's state: the description and the charging cutoff level (1 fair,
// 2 serious, 3 critical) of the selected device, stored when the user lets go of the slider.
class TemperaturePopupModel {
public:
    static inline const QString unavailableText
        = QStringLiteral("The battery temperature is not available on this device.");

    QString temperatureDescription;
    double tempCutoffValue = 3.0;
    QString dismissPopupHintText = QStringLiteral("Click outside to dismiss");

    // Loads the selected device's level (kept as it is when there is no such record).
    void onAppear();
    // A slider value, held to whole levels within 1 to 3.
    void setValue(double value);
    // Stores the level in the selected record when it changed, saves, and asks the engine to run
    // its charge decision; true when it stored something.
    bool commit();
};

} // namespace voltaro
