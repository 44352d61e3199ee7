/*
 * Decides from an address and the kind of navigation whether the web view may go there, and what
 * should happen instead. decide() judges navigations in order of scheme, then host, while
 * mayLoad() is the stricter test for each resource. Nothing is kept between calls.
 */
#include "ui/fleet/fleet_navigation_policy.h"

#include "fleet/fleet_url_handler.h"

#include <QRegularExpression>

namespace voltaro::FleetNavigationPolicy {

bool isFleetHost(const QString& host, const QString& fleetHost)
{
    // The added dot makes the match end at a label: with "fleet.test", "a.fleet.test" passes and
    // "myfleet.test" does not. An empty fleet host matches nothing.
    return !fleetHost.isEmpty() && (host == fleetHost || host.endsWith(QLatin1Char('.') + fleetHost));
}

bool isSignInURL(const QUrl& url)
{
    const QString path = url.path();
    // Prefixes, so "/wp-admin/users" counts as well.
    for (const char* prefix : {"/my-account", "/wp-login.php", "/wp-admin"})
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    return url.query(QUrl::FullyEncoded).contains(QLatin1String("cgl_oauth"));
}

namespace {

bool isBlankDocument(const QUrl& url)
{
    return url.isEmpty() || url.scheme() == QLatin1String("about");
}

bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace

Decision decide(const Request& request, const QString& fleetHost)
{
    const QUrl& url = request.url;
    // Frames inside the page may go where they like: every load they make still passes mayLoad().
    if (request.isSubframe)
        return {true};
    if (url.scheme() == QLatin1String("voltaro")) {
        if (request.isLinkClick && url.path() == QLatin1String("/pair") && !pairPayloadFromUrl(url).isEmpty())
            return {false, FollowUp::pairLink};
        return {false};
    }
    const QString scheme = url.scheme().toLower();
    // Has to precede the host check, because these addresses have no host and would be dropped
    // there.
    if (scheme == QLatin1String("mailto") || scheme == QLatin1String("tel"))
        return {false, request.isLinkClick ? FollowUp::openExternally : FollowUp::none};
    if (url.host().isEmpty())
        // Only the page's own blank documents; a local file or an inline document is not the dashboard.
        return {isBlankDocument(url)};
    if (isFleetHost(url.host(), fleetHost)) {
        // Sign-in is kept out of the web view even on the fleet host, whether or not a link was
        // clicked.
        if (isSignInURL(url))
            return {false, FollowUp::signIn};
        return {true};
    }
    // Redirects and scripts that leave the fleet host are refused silently; only a click opens the
    // browser.
    return {false, request.isLinkClick && isWeb(url) ? FollowUp::openExternally : FollowUp::none};
}

bool mayLoad(const QUrl& url, const QString& fleetHost)
{
    if (isBlankDocument(url))
        return true;
    return url.scheme().toLower() == QLatin1String("https") && isFleetHost(url.host(), fleetHost);
}

QString redacted(const QString& text)
{
    // The first group keeps the separator, name and equals sign, so in "?t=abc&x=1" only "abc" is
    // replaced. The separator is required, which leaves "last=1" alone although it ends in "t=".
    static const QRegularExpression tokens(
        QStringLiteral(R"(((?:^|[?&;#\s"'])(?:cf_session|t|state|vf_session|vf_state|p)=)[^&#\s"']*)"));
    QString out = text;
    out.replace(tokens, QStringLiteral("\\1<redacted>"));
    return out;
}

} // namespace voltaro::FleetNavigationPolicy
