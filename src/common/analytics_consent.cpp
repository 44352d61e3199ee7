/*
 * Keeps the user's analytics choice in three places: the defaults store, the published isGranted
 * value and the analytics client. The constructor only reads the store, so applyStoredConsent has
 * to run before the client learns the choice; after that setGranted updates all three. The texts
 * for the privacy section are here too.
 */
#include "common/analytics_consent.h"

#include "common/analytics_client.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/user_defaults.h"

namespace voltaro {

namespace {

// Renaming this key would lose sight of saved choices, and a user who opted out would read as
// granted again.
const QString kConsentKey = QStringLiteral("VoltaroAnalyticsConsentGranted");

bool storedConsent()
{
    const auto stored = UserDefaults::standard().object(kConsentKey);
    if (!stored)
        return true; // on by default
    // Only a missing entry gets the default. A stored value that is not a bool gives a null
    // pointer here and reads as not granted.
    const bool* value = stored->as<bool>();
    return value != nullptr && *value;
}

} // namespace

const QString AnalyticsConsent::sectionTitle = QStringLiteral("🔒 Privacy");
// No analytics or crash-report service stands behind the client on this platform (it is the null
// client): the texts say what happens here, not what a hosted service would do.
const QString AnalyticsConsent::switchTitle = QStringLiteral("Usage analytics");
const QString AnalyticsConsent::summary
    = QStringLiteral("Nothing is sent: this version of Voltaro has no analytics service.");
const QString AnalyticsConsent::explainer = QStringLiteral(
    "Voltaro sends no usage analytics and no crash reports. This version has no analytics or crash-report "
    "service: the events it notes (launches, connections, charging sessions, settings you change, errors) are "
    "dropped at once and never leave this computer.\n\n"
    "The switch keeps your choice; with nothing sent, it changes nothing. Charging, scheduling, limits and battery "
    "protection work exactly the same with it on or off.");

AnalyticsConsent::AnalyticsConsent()
    : isGranted(storedConsent())
{
}

AnalyticsConsent& AnalyticsConsent::shared()
{
    return AppContext::current().get<AnalyticsConsent>();
}

void AnalyticsConsent::applyStoredConsent()
{
    const bool granted = isGranted.get();
    // The client is told even when the value is the default, and nothing is written to the store.
    AnalyticsClient::current().setAnalyticsCollectionEnabled(granted);
    VoltaroLogger::essential(QStringLiteral("🔐 Analytics consent: collection ")
            + (granted ? QStringLiteral("ENABLED (default, or user opted in)")
                       : QStringLiteral("DISABLED by user opt-out")),
        LogCategory::app);
}

void AnalyticsConsent::setGranted(bool granted)
{
    // An unchanged choice stops here, so confirming the default stores nothing and a repeated
    // opt-out does not reset the client again.
    if (granted == isGranted.get())
        return;
    UserDefaults::standard().set(kConsentKey, granted);
    isGranted = granted;
    auto& client = AnalyticsClient::current();
    client.setAnalyticsCollectionEnabled(granted);
    // Runs after collection is switched off, so the discard is the last thing the client is asked
    // to do.
    if (!granted)
        client.resetAnalyticsData();
    VoltaroLogger::essential(QStringLiteral("🔐 Analytics consent changed by user: ")
            + (granted ? QStringLiteral("granted") : QStringLiteral("revoked, queued data cleared")),
        LogCategory::app);
}

// Splits at blank lines and drops what is empty after trimming. For example, "a\n\n\n\nb" splits
// into "a", "" and "b", and gives two paragraphs.
QStringList AnalyticsConsent::paragraphs(const QString& text)
{
    QStringList result;
    for (const QString& piece : text.split(QStringLiteral("\n\n"))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            result << trimmed;
    }
    return result;
}

QStringList AnalyticsConsent::privacyParagraphs()
{
    return paragraphs(explainer);
}

} // namespace voltaro
