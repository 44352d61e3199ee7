#include "common/analytics_consent.h"

#include "common/analytics_client.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/user_defaults.h"

namespace voltaro {

namespace {

const QString kConsentKey = QStringLiteral("VoltaroAnalyticsConsentGranted");

bool storedConsent()
{
    const auto stored = UserDefaults::standard().object(kConsentKey);
    if (!stored)
        return true; // on by default
    const bool* value = stored->as<bool>();
    return value != nullptr && *value;
}

} // namespace

const QString AnalyticsConsent::sectionTitle = QStringLiteral("🔒 Privacy");
const QString AnalyticsConsent::switchTitle = QStringLiteral("Send usage analytics");
const QString AnalyticsConsent::summary = QStringLiteral("On by default. Turn it off and nothing below is collected.");
const QString AnalyticsConsent::explainer = QStringLiteral(
    "Usage analytics tell us how Voltaro is used: app launches and the screens you open; scans, connections and "
    "disconnections with the dongle's name and a partly masked hardware address; charging sessions with the target "
    "and battery levels, the power mode, why charging stopped and how long it ran; settings you change; and errors. "
    "Each event also carries the device model, the system version and the app version.\n\n"
    "Events are tied to a random identifier that the analytics service creates for this installation, never to your "
    "name, your e-mail address or your fleet pairing.\n\n"
    "No location, contacts, files or other private data are sent. The network connection itself reveals roughly which "
    "country you are in.\n\n"
    "We read these data to find bugs, to see which features are used and to decide what to improve next.\n\n"
    "Charging, scheduling, limits and battery protection work exactly the same with this switch on or off.\n\n"
    "Switching it off stops collection at once, deletes events still queued on this computer and makes the service "
    "issue a new random identifier. Events already sent cannot be recalled.\n\n"
    "Crash reports are separate: they are sent whatever this switch says.");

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
    AnalyticsClient::current().setAnalyticsCollectionEnabled(granted);
    VoltaroLogger::essential(QStringLiteral("🔐 Analytics consent: collection ")
            + (granted ? QStringLiteral("ENABLED (default, or user opted in)")
                       : QStringLiteral("DISABLED by user opt-out")),
        LogCategory::app);
}

void AnalyticsConsent::setGranted(bool granted)
{
    if (granted == isGranted.get())
        return;
    UserDefaults::standard().set(kConsentKey, granted);
    isGranted = granted;
    auto& client = AnalyticsClient::current();
    client.setAnalyticsCollectionEnabled(granted);
    if (!granted)
        client.resetAnalyticsData();
    VoltaroLogger::essential(QStringLiteral("🔐 Analytics consent changed by user: ")
            + (granted ? QStringLiteral("granted") : QStringLiteral("revoked, queued data cleared")),
        LogCategory::app);
}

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
