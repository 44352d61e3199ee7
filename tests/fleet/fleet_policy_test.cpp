// The fleet link's pure rules, as tables.
#include "fleet/charge_wake_client.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_pairing_policy.h"
#include "fleet/fleet_requests.h"
#include "fleet/fleet_summary.h"
#include "platform/runtime/app_context.h"

#include <gtest/gtest.h>

using namespace voltaro;
using namespace voltaro::FleetPairingPolicy;
using Json = nlohmann::json;

namespace {

std::optional<Json> j(const char* text)
{
    return Json::parse(text);
}

TEST(FleetPolicy, ApiBases)
{
    const FleetEndpoint production;
    const QString def = QStringLiteral("https://fleet.voltaro.app/api/v1/fleet");
    struct Case {
        std::optional<QString> input;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, def},
        {QStringLiteral("   "), def},
        {QStringLiteral("  https://fleet.voltaro.app/api/v1/fleet//  "), def},
        {QStringLiteral("HTTPS://EU.Fleet.Voltaro.App/api"), QStringLiteral("HTTPS://EU.Fleet.Voltaro.App/api")},
        {QStringLiteral("https://fleet.voltaro.app:443/api"), QStringLiteral("https://fleet.voltaro.app:443/api")},
        {QStringLiteral("http://fleet.voltaro.app/api"), std::nullopt},
        {QStringLiteral("https://evil.example/api"), std::nullopt},
        {QStringLiteral("https://evilfleet.voltaro.app/api"), std::nullopt},
        {QStringLiteral("https://fleet.voltaro.app.evil.example/api"), std::nullopt},
        {QStringLiteral("https://user@fleet.voltaro.app/api"), std::nullopt},
        {QStringLiteral("https://fleet.voltaro.app:8443/api"), std::nullopt},
        {QStringLiteral("fleet.voltaro.app/api"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(validatedAPIBase(c.input, production), c.expected);
    }
}

TEST(FleetPolicy, ChargeLimits)
{
    struct Case {
        const char* json;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"85", 85},
        {"85.0", 85},
        {R"("85")", 85},
        {R"(" 85\n")", 85},
        {R"("+85")", 85},
        {R"("85%")", std::nullopt},
        {R"("85.5")", std::nullopt},
        {"true", std::nullopt},
        {"150", 100},
        {"-5", 0},
        {"79.9", 79},
        {"150.5", 100},
        {"-3.2", 0},
        {"null", std::nullopt},
        {"[85]", std::nullopt},
        {R"("")", std::nullopt},
        {R"("99999999999999999999")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(parseChargeLimit(j(c.json)), c.expected);
    }
    EXPECT_EQ(parseChargeLimit(std::nullopt), std::nullopt);
}

TEST(FleetPolicy, SettingsBundles)
{
    struct Case {
        const char* json;
        const char* signature; // nullptr: no bundle at all
        QStringList ignored;
    };
    const Case cases[] = {
        {R"({"charge_limit":85,"allowed_charge_drop":70,"default_charging_limit":20})",
            "charge_limit=85;allowed_charge_drop=50;default_charging_limit=50", {}},
        {R"({"allowed_charge_drop":0})", "allowed_charge_drop=1", {}},
        {R"({"allowed_charge_drop":0.5})", "allowed_charge_drop=1", {}},
        {R"({"allowed_charge_drop":2.9})", "allowed_charge_drop=2", {}},
        {R"({"allowed_charge_drop":"12"})", "allowed_charge_drop=12", {}},
        {R"({"allowed_charge_drop":"12.5"})", "", {"allowed_charge_drop"}},
        {R"({"cutoff_thermal_state":4,"power_delivery_mode":0})", "", {"cutoff_thermal_state", "power_delivery_mode"}},
        {R"({"cutoff_thermal_state":2.7,"power_delivery_mode":"3"})", "cutoff_thermal_state=2;power_delivery_mode=3",
            {}},
        {R"({"top_off_enabled":" YES "})", "top_off_enabled=true", {}},
        {R"({"top_off_enabled":1})", "top_off_enabled=true", {}},
        {R"({"top_off_enabled":"0"})", "top_off_enabled=false", {}},
        {R"({"top_off_enabled":2})", "", {"top_off_enabled"}},
        {R"({"top_off_enabled":"on"})", "", {"top_off_enabled"}},
        {R"({"charge_limit":true})", "", {"charge_limit"}},
        {R"({"charge_limit":null})", "", {}},
        {R"({"color":1,"charge_limit":"abc"})", "", {"charge_limit", "color"}},
        {R"({"sound_alarm_when_target_reached":false,"power_delivery_mode":2,"charge_limit":80,"top_off_enabled":true})",
            "charge_limit=80;top_off_enabled=true;power_delivery_mode=2;sound_alarm_when_target_reached=false", {}},
        {R"("\n{\"color\":1,\"charge_limit\":\"abc\"}")", "", {"charge_limit", "color"}},
        {R"("[1,2]")", nullptr, {}},
        {"5", nullptr, {}},
        {R"("")", nullptr, {}},
        {R"("{\"a\":")", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto parsed = parseSettingsBundle(j(c.json));
        ASSERT_EQ(parsed.has_value(), c.signature != nullptr);
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->bundle.signature(), QString::fromLatin1(c.signature));
        EXPECT_EQ(parsed->ignoredKeys, c.ignored);
    }
}

TEST(FleetPolicy, SatisfiedDecisionAndReconcile)
{
    SettingsBundle wanted;
    wanted.chargeLimit = 80;
    SettingsBundle current;
    current.chargeLimit = 80;
    current.topOffEnabled = true;
    EXPECT_TRUE(wanted.isSatisfied(current));
    SettingsBundle cold;
    cold.coldUnplugDetection = false;
    EXPECT_FALSE(cold.isSatisfied(current));
    EXPECT_TRUE(SettingsBundle {}.isSatisfied(SettingsBundle {}));

    DesiredSettingsContext context {QStringLiteral("a=1"), false, false, false, QStringLiteral("a=1"), 59.9};
    EXPECT_FALSE(shouldApplyDesiredSettings(context));
    context.secondsSinceLastApply = 60.0;
    EXPECT_TRUE(shouldApplyDesiredSettings(context));
    for (auto blocked : {&DesiredSettingsContext::alreadySatisfied, &DesiredSettingsContext::applicationInFlight,
             &DesiredSettingsContext::isFollowUpReport}) {
        DesiredSettingsContext c = context;
        c.*blocked = true;
        EXPECT_FALSE(shouldApplyDesiredSettings(c));
    }
    context.signature = QString();
    EXPECT_FALSE(shouldApplyDesiredSettings(context));

    using R = std::pair<bool, std::optional<QString>>;
    EXPECT_EQ(
        reconcileCompletedSignature(QStringLiteral("a=1"), QStringLiteral("a=1")), R(true, QStringLiteral("a=1")));
    EXPECT_EQ(reconcileCompletedSignature(QString(), QString()), R(false, std::nullopt));
    EXPECT_EQ(reconcileCompletedSignature(QStringLiteral("a=1"), QStringLiteral("a=2")), R(false, std::nullopt));
    EXPECT_EQ(reconcileCompletedSignature(std::nullopt, QStringLiteral("a=1")), R(false, std::nullopt));
}

TEST(FleetPolicy, RepliesAndRefusals)
{
    struct Refusal {
        int status;
        const char* body;
        bool refused;
    };
    for (const Refusal& c : {Refusal {401, R"({"error":"unauthorized"})", true}, Refusal {401, "", false},
             Refusal {401, R"({"error":"Unauthorized"})", false}, Refusal {401, R"({"error":1})", false},
             Refusal {403, R"({"error":"unauthorized"})", false}}) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(FleetRequests::isCredentialRefusal(c.status, QByteArray(c.body)), c.refused);
    }

    struct Reply {
        const char* what;
        Result<HttpResponse> outcome;
        std::optional<FleetError> error;
    };
    const QByteArray html(300, 'x');
    const Reply replies[] = {
        {"422 detail", HttpResponse {422, {}, R"({"detail":"bad code"})"},
            FleetError {FleetError::Kind::server, QStringLiteral("bad code"), 422}},
        {"500 html", HttpResponse {500, {}, html}, FleetError {FleetError::Kind::server, QString(200, 'x'), 500}},
        {"200 array", HttpResponse {200, {}, "[1]"}, FleetError {FleetError::Kind::malformedResponse}},
        {"200 empty", HttpResponse {200, {}, ""}, FleetError {FleetError::Kind::malformedResponse}},
        {"network", Error(ErrorKind::TimedOut, QStringLiteral("slow")),
            FleetError {FleetError::Kind::network, QStringLiteral("timed out: slow")}},
        {"200 object", HttpResponse {200, {}, R"({"ok":true})"}, std::nullopt},
    };
    for (const Reply& c : replies) {
        SCOPED_TRACE(c.what);
        FleetError error {FleetError::Kind::noFCMToken};
        const auto read = FleetRequests::readReply(c.outcome, &error);
        EXPECT_EQ(read.ok(), !c.error);
        if (c.error) {
            EXPECT_EQ(error, *c.error);
        }
    }
    EXPECT_EQ((FleetError {FleetError::Kind::network, QStringLiteral("down")}).userText(),
        QStringLiteral("Couldn't reach fleet.voltaro.app: down"));
    EXPECT_EQ((FleetError {FleetError::Kind::server, QStringLiteral("x"), 410}).userText(),
        QStringLiteral("This pairing code is invalid or has expired. Generate a new one on the dashboard."));

    EXPECT_FALSE(FleetRequests::makeRequest(QStringLiteral("not a url"), QStringLiteral("pair"), Json::object(), {}));
    const auto request = FleetRequests::makeRequest(QStringLiteral("https://fleet.voltaro.app/api/v1/fleet"),
        QStringLiteral("status"), Json::object(), QStringLiteral("k"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url.toString(), QStringLiteral("https://fleet.voltaro.app/api/v1/fleet/status"));
    EXPECT_EQ(request->method, "POST");
}

TEST(FleetPolicy, ChangesWorthAReport)
{
    using Reading = FleetHost::PowerSample;
    struct Case {
        Reading sample;
        bool kept;
    };
    for (const Case& c : {Case {{20.0, 1.0, 27.0}, false}, Case {{20.0, 1.0, 21.0}, true}, Case {{1.0, 0.2, 0.6}, true},
             Case {{std::nullopt, 1.0, 90.0}, true}}) {
        const auto telemetry = FleetLinkManager::makeTelemetry(c.sample, false, 0);
        EXPECT_EQ(telemetry.watts.has_value(), c.kept) << c.sample.watts;
    }
    EXPECT_EQ(FleetLinkManager::makeTelemetry(std::nullopt, true, 9.004).pdVolts, 9.0);
    EXPECT_EQ(FleetLinkManager::makeTelemetry(std::nullopt, false, 9.0).pdVolts, std::nullopt);

    MaterialState a;
    a.batteryLevel = 50;
    MaterialState b = a;
    b.batteryLevel = 51;
    EXPECT_FALSE(FleetLinkManager::isMaterialChange(a, b));
    b.batteryLevel = 52;
    EXPECT_TRUE(FleetLinkManager::isMaterialChange(a, b));
    b = a;
    b.charging = false;
    EXPECT_TRUE(FleetLinkManager::isMaterialChange(a, b)) << "unknown and false differ";

    Telemetry t1 {20.0, 1.0, 20.0, std::nullopt, std::nullopt};
    Telemetry t2 = t1;
    t2.watts = 20.9;
    EXPECT_FALSE(FleetLinkManager::isTelemetryChange(t1, t2));
    t2.watts = 21.0;
    EXPECT_TRUE(FleetLinkManager::isTelemetryChange(t1, t2));
    t2 = t1;
    t2.pdVolts = 5.0;
    EXPECT_TRUE(FleetLinkManager::isTelemetryChange(t1, t2));
}

TEST(FleetPolicy, HostDescription)
{
    EXPECT_EQ(capabilities(),
        (QStringList {"charge_limit", "allowed_charge_drop", "charging_scheduler_enabled",
            "buffered_discharge_while_paused", "power_delivery_mode", "sound_alarm_when_target_reached"}));
    EXPECT_EQ(phoneID(QStringLiteral(" abc ")), phoneID(QStringLiteral("abc")));
    EXPECT_NE(phoneID(QStringLiteral("abc")), phoneID(QStringLiteral("abd")));
    EXPECT_EQ(phoneID(QStringLiteral("  ")), std::nullopt);

    EXPECT_EQ(deviceInfoEntry(QStringLiteral(" Firmware "), Json(12)), (DeviceInfoEntry {"Firmware", "12"}));
    EXPECT_EQ(deviceInfoEntry(QStringLiteral("Volts"), Json(20.0)), (DeviceInfoEntry {"Volts", "20.0"}));
    EXPECT_EQ(deviceInfoEntry(QStringLiteral("Flag"), Json(true)), std::nullopt);
    EXPECT_EQ(deviceInfoEntry(QString(49, 'x'), Json("v")), std::nullopt);
    EXPECT_EQ(deviceInfoEntry(QStringLiteral("Long"), Json(std::string(97, 'v'))), std::nullopt);
    EXPECT_EQ(deviceInfoEntries(std::nullopt, QStringLiteral("1.5"), QStringLiteral("20")).size(), 2u);

    EXPECT_EQ(chargeWakePhaseFromText(QStringLiteral("maintain")), ChargeWakePhase::maintain);
    EXPECT_EQ(chargeWakePhaseFromText(QStringLiteral("Maintain")), std::nullopt);
}

TEST(FleetPolicy, TheChargeWakeClientAndWakeAnchorOnlyExist)
{
    ScopedAppContext context;
    const ChargeWakeSessionClient& client = ChargeWakeSessionClient::shared();
    EXPECT_EQ(client.baseURL.toString(), QStringLiteral("https://fleet.voltaro.app/api/v1/charge-wake"));
    EXPECT_TRUE(client.apiKey.isEmpty()) << "no key is built in";
    EXPECT_EQ(client.activePhase, ChargeWakePhase::none);
    EXPECT_EQ(client.minRegisterInterval, 45);

    BLEWakeAnchor& anchor = BLEWakeAnchor::shared();
    anchor.handleConnectionFailed(QUuid::createUuid());
    EXPECT_FALSE(anchor.isAnchored);
    anchor.handleUserDisconnect();
    EXPECT_TRUE(anchor.suppressedByUserDisconnect);
    EXPECT_EQ(anchor.failureBackoff, 30.0);
}

TEST(FleetPolicy, DeviceListReplies)
{
    EXPECT_EQ(FleetSummary::countDevices(R"({"devices":[]})", 0), (FleetSummary::Counts {}));
    EXPECT_EQ(FleetSummary::countDevices(R"({"nodevices":[]})", 0), std::nullopt);
    EXPECT_EQ(FleetSummary::countDevices(R"([{"charging":true}])", 0), std::nullopt);
    EXPECT_EQ(FleetSummary::countDevices(R"({"devices":[1]})", 0), std::nullopt);
    // Without "now" the host's clock judges freshness.
    EXPECT_EQ(FleetSummary::countDevices(R"({"devices":[{"charging":false,"last_seen_at":1000}]})", 3700),
        (FleetSummary::Counts {1, 0, 1, 0}));
    EXPECT_EQ(FleetSummary::countDevices(R"({"devices":[{"charging":false,"last_seen_at":1000}]})", 3701),
        (FleetSummary::Counts {1, 0, 0, 1}));
}

} // namespace
