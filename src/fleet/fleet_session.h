#pragma once

#include "platform/net/http_client.h"
#include "platform/runtime/date.h"
#include "platform/runtime/task.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace voltaro {

// The fleet dashboard's sign-in: a session token made with the device credentials, or a browser
// sign-in whose token comes back through a voltaro:// address. Main thread only.
namespace FleetSession {

inline const QString kTokenReceivedNotification = QStringLiteral("FleetBrowserSignInTokenReceived");
inline const QString kPromoSeenKey = QStringLiteral("fleet_promo_seen_device");
inline const QString kPromoDismissedKey = QStringLiteral("fleet_promo_dismissed");

struct LinkStamp {
    QString deviceID;
    QString key;
    QString apiBase;
    bool operator==(const LinkStamp&) const = default;

    // The link stored now, or none.
    static std::optional<LinkStamp> current();
};

struct Failure {
    enum class Kind { credentials, unreachable };
    Kind kind;
    QString text;
    bool operator==(const Failure&) const = default;
};

void markPromoSeenForDevice();
bool shouldShowPromo();

QUrl dashboardURL(const QString& sessionToken);
QUrl plainDashboardURL();

// The dashboard address with a fresh session token, or a failure; a cancelled task ends with the
// cancellation (Result error of kind Cancelled, carried as nullopt Failure with `cancelled` set).
struct SessionOutcome {
    std::optional<QUrl> url {};
    std::optional<Failure> failure {};
    bool cancelled = false;
};
Task<SessionOutcome> createBrowserSession(std::optional<LinkStamp> link, HttpClient& client);

// The sign-in page with a new 256-bit state, valid for 900 s.
QUrl beginBrowserSignIn();
// True when `url` is a sign-in callback (accepted or not).
bool handleSessionCallback(const QUrl& url);
std::optional<QString> browserSessionToken(const QUrl& url);
// Takes the token an accepted callback delivered, once.
std::optional<QString> takeReceivedToken();

} // namespace FleetSession

} // namespace voltaro
