// A voltaro: link, as the desktop or a second start hands it over: the links picked from a
// command line, the call that hands them to the running instance, and what the fleet makes of one
// (a sign-in callback, a pairing link).
#include "app/application_bus.h"
#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_pairing_policy.h"
#include "fleet/fleet_url_handler.h"
#include "fuzz_support.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace voltaro;
    fuzz::World world;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QStringList arguments {text};
    (void)SingleInstance::handOverCall(arguments);
    for (const QUrl& url : SingleInstance::links(arguments)) {
        const FleetUrlOutcome outcome = handleFleetUrl(url);
        if (outcome.kind == FleetUrlOutcome::Kind::pairingLink)
            (void)FleetPairingPolicy::parsePairingInput(outcome.payload, FleetEndpoint::current());
        (void)pairPayloadFromUrl(url);
    }
    // A link the desktop passes without the command line's filter.
    const QUrl url(text);
    (void)handleFleetUrl(url);
    (void)pairPayloadFromUrl(url);
    world.advance(1);
    return 0;
}
