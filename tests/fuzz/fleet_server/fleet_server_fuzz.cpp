// The fleet server's replies: the status of the HTTP answer in the first byte (offset from 200),
// the body after it. Read the one way every fleet request reads them, then each part the program
// takes from a reply: the pairing answer, the desired limit and settings echoed on a status
// report, the refusal text, and the dashboard's device counts.
#include "fleet/fleet_pairing_policy.h"
#include "fleet/fleet_requests.h"
#include "fleet/fleet_summary.h"
#include "fuzz_support.h"
#include "platform/net/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using namespace voltaro;
    fuzz::World world;
    HttpResponse response;
    response.status = 200 + static_cast<int>(data[0]) - 8; // 192..447: the successes and refusals
    response.body = fuzz::bytes(data + 1, size - 1);
    const QByteArray& body = response.body;

    (void)FleetRequests::isCredentialRefusal(response.status, body);
    (void)FleetRequests::refusalMessage(body);
    (void)FleetSummary::countDevices(body, 1.8e9);
    FleetError error {FleetError::Kind::malformedResponse};
    const auto reply = FleetRequests::readReply(Result<HttpResponse>(response), &error);
    if (!reply)
        return 0;
    const nlohmann::json& object = reply.value();
    if (!object.is_object())
        return 0;
    for (const auto& [key, value] : object.items()) {
        (void)FleetPairingPolicy::parseChargeLimit(value);
        (void)FleetPairingPolicy::coerceInt(value);
        (void)FleetPairingPolicy::coerceBool(value);
        if (const auto parsed = FleetPairingPolicy::parseSettingsBundle(value))
            (void)parsed->bundle.signature();
        if (value.is_string())
            (void)FleetPairingPolicy::parseSettingsBundle(nlohmann::json(value.get<std::string>()));
    }
    return 0;
}
