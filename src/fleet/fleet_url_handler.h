#pragma once

#include <QString>
#include <QUrl>

namespace voltaro {

// What a voltaro:// address handed over by the application shell means for the fleet. Addresses
// carry secrets (session tokens, pairing codes): nothing here logs them.
struct FleetUrlOutcome {
    enum class Kind {
        notFleet, // neither a sign-in callback nor a pairing link
        signInCallback, // consumed by the browser sign-in (accepted or not)
        pairingLink, // ask the user, showing `serverHost`, before pairing with `payload`
    };
    Kind kind = Kind::notFleet;
    QString payload {};
    QString serverHost {}; // the host of the payload's API base, or "unrecognized host"
};

FleetUrlOutcome handleFleetUrl(const QUrl& url);

// The payload of a pairing link (voltaro://fleet/pair?p=<base64url>), or empty.
QString pairPayloadFromUrl(const QUrl& url);

} // namespace voltaro
