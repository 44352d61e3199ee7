/*
 * Runs the consent switch and the analytics calls against a recording client, so the expectations
 * read what the client was handed. The fixture registers that client in the current application
 * context, and both the static AnalyticsManager calls and the shared consent object reach it from
 * there. Consent is kept under one key in the defaults store: its absence counts as granted, and a
 * change made by the user is written back and passed on to the client. Events and user properties
 * are read by index in call order, so a call inserted between others shifts the expectations after
 * it.
 */
#include "common/analytics_consent.h"
#include "common/analytics_manager.h"

#include "common/log_capture.h"
#include "platform/storage/user_defaults.h"
#include "support/neutral_services.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// Calls are appended in order and so show repeats, whereas the crash keys keep just the latest
// value for a key.
class RecordingAnalyticsClient : public AnalyticsClient {
public:
    struct Event {
        QString name;
        AnalyticsParameters parameters;
    };
    void logEvent(const QString& name, const AnalyticsParameters& parameters) override
    {
        events.push_back({name, parameters});
    }
    void setUserProperty(const QString& name, const std::optional<QString>& value) override
    {
        properties.emplace_back(name, value);
    }
    void setAnalyticsCollectionEnabled(bool enabled) override { collection.push_back(enabled); }
    void resetAnalyticsData() override { ++resets; }
    void setCrashReportCustomValue(const QString& key, const std::variant<QString, bool>& value) override
    {
        crashKeys[key] = value;
    }

    std::vector<Event> events;
    std::vector<std::pair<QString, std::optional<QString>>> properties;
    std::vector<bool> collection;
    int resets = 0;
    std::map<QString, std::variant<QString, bool>> crashKeys;
};

class AnalyticsTest : public test::VirtualTimeTest {
protected:
    AnalyticsTest()
    {
        // Comes before the client is set, so a client the neutral services may register cannot
        // take the recorder's place.
        test::installNeutralServices();
        AppContext::current().set<AnalyticsClient>(client_);
    }

    // The test keeps its own pointer to read the records. It is also registered again in the
    // contexts that the consent test opens.
    std::shared_ptr<RecordingAnalyticsClient> client_ = std::make_shared<RecordingAnalyticsClient>();
    test::LogCapture log_;
};

// Only a stored boolean true, or no value at all, counts as consent: the integer 1 is refused
// although it would convert to true.
TEST_F(AnalyticsTest, ConsentFollowsTheStoredValue)
{
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        bool granted;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"true", DefaultsValue(true), true},
        {"false", DefaultsValue(false), false},
        {"an integer", DefaultsValue(1), false},
    };
    for (const auto& c : cases) {
        // Each case works in its own context, where the client has to be registered again. The
        // value is stored before the shared consent object is asked, because that is where it
        // takes its state from.
        ScopedAppContext fresh;
        AppContext::current().set<AnalyticsClient>(client_);
        if (c.stored)
            UserDefaults::standard().set("VoltaroAnalyticsConsentGranted", *c.stored);
        else
            UserDefaults::standard().removeObject("VoltaroAnalyticsConsentGranted");
        EXPECT_EQ(AnalyticsConsent::shared().isGranted.get(), c.granted) << c.name;
        // The client outlives the cases, so earlier calls are dropped first. The comparison below
        // then demands exactly one collection call from applyStoredConsent.
        client_->collection.clear();
        AnalyticsConsent::shared().applyStoredConsent();
        EXPECT_EQ(client_->collection, std::vector<bool> {c.granted}) << c.name;
    }
    // Two cases end with collection off, the stored false and the integer, and the line may come
    // from either.
    EXPECT_TRUE(log_.contains("🔐 Analytics consent: collection DISABLED by user opt-out"));
}

TEST_F(AnalyticsTest, RevokingClearsClientDataAndGrantingDoesNot)
{
    auto& consent = AnalyticsConsent::shared();
    log_.clear();
    // With nothing stored, consent already reads as granted, so this call writes nothing, logs
    // nothing and leaves the client alone. The key stays absent, which keeps "never asked"
    // distinct from a stored answer.
    consent.setGranted(true); // unchanged
    EXPECT_FALSE(UserDefaults::standard().contains("VoltaroAnalyticsConsentGranted"));
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_TRUE(client_->collection.empty());

    consent.setGranted(false);
    EXPECT_EQ(UserDefaults::standard().object("VoltaroAnalyticsConsentGranted"), DefaultsValue(false));
    EXPECT_EQ(client_->collection, std::vector<bool> {false});
    // The reset is what drops the data already queued; switching collection off is a separate
    // call.
    EXPECT_EQ(client_->resets, 1);
    EXPECT_TRUE(log_.contains("🔐 Analytics consent changed by user: revoked, queued data cleared"));

    consent.setGranted(true);
    // Still the one reset from the revocation: granting again must not clear data.
    EXPECT_EQ(client_->resets, 1);
    EXPECT_TRUE(consent.isGranted.get());
}

TEST_F(AnalyticsTest, EventsCarryThePlatformAndMaskTheAddress)
{
    AnalyticsManager::logEvent("ble_scan_start");
    // The caller's own "platform" is there to be overruled: "linux" goes in and "macOS" comes out.
    AnalyticsManager::logEvent("custom", AnalyticsParameters {{"platform", QString("linux")}, {"n", std::int64_t {3}}});
    AnalyticsManager::logBLEConnect(QString("Voltaro"), QString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), std::nullopt);
    AnalyticsManager::logBLEConnect(std::nullopt, QString("12345"), QString("PD"));
    AnalyticsManager::logCommandsSent("AT+PIO20", {"AT+PDMO1", "AT+PDMO2"}, "limitReached");

    // Fatal on a mismatch, since the lines below index into the vector.
    ASSERT_EQ(client_->events.size(), 5u);
    // The event was logged without parameters, so both of these were added by the manager: the
    // platform and the device type.
    EXPECT_EQ(client_->events[0].parameters.size(), 2u);
    EXPECT_EQ(client_->events[1].parameters.at("platform"), AnalyticsValue(QString("macOS")));
    EXPECT_EQ(client_->events[1].parameters.at("apple_device_type"), AnalyticsValue(QString("Mac")));
    // Only the last eight characters of the identifier survive, behind a fixed prefix. The
    // five-character "12345" further down is too short for that and becomes "unknown" instead of
    // being shown whole.
    EXPECT_EQ(client_->events[2].parameters.at("device_address"), AnalyticsValue(QString("XX:XX:XX:7A3E6E5F")));
    // A missing device type leaves its parameter out; no placeholder is sent.
    EXPECT_EQ(client_->events[2].parameters.count("device_type"), 0u);
    EXPECT_EQ(client_->events[3].parameters.at("device_address"), AnalyticsValue(QString("unknown")));
    EXPECT_EQ(client_->events[4].parameters.at("power_mode"), AnalyticsValue(QString("AT+PDMO1,AT+PDMO2")));
    EXPECT_TRUE(log_.contains("Analytics event: custom (platform: macOS)"));
    EXPECT_EQ(log_.lines().back().level, LogLevel::debug);
}

TEST_F(AnalyticsTest, UserPropertiesAndCrashKeysComeFromTheBuild)
{
    AnalyticsManager::setDefaultUserProperties();
    AnalyticsManager::setCrashReportDefaultKeys();
    AnalyticsManager::setCrashReportDeviceKeys(std::nullopt, QString("PD"), true);
    ASSERT_EQ(client_->properties.size(), 4u);
    EXPECT_EQ(client_->properties[0].first, "app_platform");
    EXPECT_EQ(client_->properties[2].first, "app_version");
    // The version changes with the build, so the test asks only that there is one.
    EXPECT_FALSE(client_->properties[2].second->isEmpty());
    // A missing name is written as "unknown" here, unlike the event parameter that is left out.
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ(client_->crashKeys.at("voltaro_device_name"), (std::variant<QString, bool>(QString("unknown"))));
    EXPECT_EQ(client_->crashKeys.at("is_pd_device"), (std::variant<QString, bool>(true)));
}

TEST(AnalyticsConsentTexts, ParagraphsDropBlankPieces)
{
    EXPECT_EQ(AnalyticsConsent::privacyParagraphs().size(), 2);
    // Cut at the double newlines, the text gives "  one ", an empty piece, " two", a lone space
    // and another empty piece. Trimming and dropping the blanks leaves two paragraphs.
    EXPECT_EQ(AnalyticsConsent::paragraphs("  one \n\n\n\n two\n\n \n\n"), (QStringList {"one", "two"}));
}

} // namespace
} // namespace voltaro
