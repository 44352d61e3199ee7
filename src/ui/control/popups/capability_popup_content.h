#pragma once

#include <QString>
#include <QUrl>
#include <vector>

namespace voltaro {

// The texts of the popup that says a feature needs a newer dongle.
struct CapabilityPopupContent {
    enum class Feature { powerMonitoring, hardwareLimiter };
    struct Model {
        QString name;
        bool isSupported = false;
    };

    QString headerTitle; // "... Not Available"
    QString largeTitle; // "... Not Supported"
    QString explanation;
    QString featureSymbol;
    QString question; // "Want hardware limiting?"
    QString upgradeNote;
    std::vector<Model> models;

    static CapabilityPopupContent forFeature(Feature feature);
    // The maker's shop page.
    static QUrl shopURL();
};

} // namespace voltaro
