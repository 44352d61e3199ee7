#include "fleet/fleet_url_handler.h"

#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_pairing_policy.h"
#include "fleet/fleet_session.h"

#include <QStringDecoder>
#include <QUrlQuery>

namespace voltaro {

QString pairPayloadFromUrl(const QUrl& url)
{
    if (url.scheme().toLower() != QLatin1String("voltaro") || url.host().toLower() != QLatin1String("fleet")
        || !url.path().startsWith(QLatin1String("/pair")))
        return {};
    const QUrlQuery query(url);
    QString value;
    bool found = false;
    for (const auto& [name, itemValue] : query.queryItems(QUrl::FullyDecoded))
        if (name == QLatin1String("p")) {
            value = itemValue;
            found = true;
            break;
        }
    if (!found || value.isEmpty())
        return {};
    value.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (value.size() % 4 != 0)
        value += QLatin1Char('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        value.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || value.contains(QChar(QChar::Space)))
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*decoded);
    if (utf8.hasError())
        return {};
    return text.trimmed();
}

FleetUrlOutcome handleFleetUrl(const QUrl& url)
{
    if (FleetSession::handleSessionCallback(url))
        return FleetUrlOutcome {FleetUrlOutcome::Kind::signInCallback};
    const QString payload = pairPayloadFromUrl(url);
    if (payload.isEmpty())
        return {};
    QString host = QStringLiteral("unrecognized host");
    if (auto input = FleetPairingPolicy::parsePairingInput(payload, FleetEndpoint::current()))
        host = QUrl(input->apiBase).host();
    return FleetUrlOutcome {FleetUrlOutcome::Kind::pairingLink, payload, host};
}

} // namespace voltaro
