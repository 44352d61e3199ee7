#pragma once

#include <QString>
#include <QUrl>

namespace voltaro {

// What the dashboard's web view does with one navigation. Pure: the web view asks, then acts.
namespace FleetNavigationPolicy {

struct Request {
    QUrl url;
    // The navigation is for a frame inside the page (not the page itself, not a new window).
    bool isSubframe = false;
    // The user clicked a link (not a script, a redirect or a form).
    bool isLinkClick = false;
};

enum class FollowUp {
    none,
    pairLink, // hand the link to the owner, who asks the user before pairing
    openExternally, // the system's handler (browser, mail, phone)
    signIn, // start the browser sign-in
};

struct Decision {
    bool allow = false;
    FollowUp followUp = FollowUp::none;
    bool operator==(const Decision&) const = default;
};

Decision decide(const Request& request, const QString& fleetHost);
// An address of the fleet host that leads to its sign-in.
bool isSignInURL(const QUrl& url);
// The fleet host or one of its subdomains, compared exactly.
bool isFleetHost(const QString& host, const QString& fleetHost);
// Whether the web view may load this resource at all: https on the fleet host or a subdomain,
// and the page's own blank documents.
bool mayLoad(const QUrl& url, const QString& fleetHost);

// `text` with the values of session tokens and sign-in states replaced, for log lines.
QString redacted(const QString& text);

} // namespace FleetNavigationPolicy

} // namespace voltaro
