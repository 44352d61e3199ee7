#pragma once

#include "platform/runtime/published.h"

#include <QString>
#include <QStringList>

namespace voltaro {

// The user's usage-analytics opt-out, stored under "VoltaroAnalyticsConsentGranted". On unless
// the user switched it off. It governs the analytics client, which sends nothing on this platform.
class AnalyticsConsent {
public:
    AnalyticsConsent();

    // The instance of the current AppContext.
    static AnalyticsConsent& shared();

    Published<bool> isGranted {true};

    // Applies the stored choice to the analytics client (at launch).
    void applyStoredConsent();
    // The settings switch. Revoking also discards what the client still holds.
    void setGranted(bool granted);

    // Texts of the privacy section of the settings screen.
    static const QString sectionTitle;
    static const QString switchTitle;
    static const QString summary;
    static const QString explainer;
    // The explainer split into its paragraphs (no empty ones).
    static QStringList privacyParagraphs();
    static QStringList paragraphs(const QString& text);
};

} // namespace voltaro
