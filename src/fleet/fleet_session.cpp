/*
 * Opens the fleet dashboard signed in, by one of two routes. createBrowserSession trades the
 * stored device credentials for a session token and puts it in the dashboard address. The browser
 * route starts with beginBrowserSignIn, which remembers a random state; handleSessionCallback
 * checks that state when the callback address arrives, stores the token and posts a notification,
 * after which takeReceivedToken hands the token over. The pending state and the received token
 * live in one Slots object on the AppContext.
 */
#include "fleet/fleet_session.h"

#include "fleet/fleet_endpoint.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_link_store.h"
#include "fleet/fleet_pairing_policy.h"
#include "fleet/fleet_requests.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"

#include <QRandomGenerator>
#include <QUrlQuery>

namespace voltaro::FleetSession {

namespace {

const QString kLinkChanged = QStringLiteral("The Fleet link changed. Try again to open the current dashboard.");
const QString kNotSecure = QStringLiteral("Voltaro Fleet is not reachable over a secure connection.");
const QString kUnreachable = QStringLiteral("Could not reach Voltaro Fleet. Check the connection and try again.");
const QString kNoSession = QStringLiteral("Voltaro Fleet did not return a session.");
const QString kNoLongerOnFleet
    = QStringLiteral("This computer is no longer on a Voltaro Fleet dashboard. Pair it again to add it back.");

// pendingSignIn pairs the expected state with the time it expires. There is room for one sign-in
// and one token, so a newer one replaces the older.
struct Slots {
    std::optional<std::pair<QString, Date>> pendingSignIn;
    std::optional<QString> receivedToken;
};

// Per process, on the AppContext (a fresh one in every test).
Slots& signInSlots()
{
    return AppContext::current().get<Slots>();
}

QUrl page(const QString& path, const QString& query)
{
    QUrl url(FleetEndpoint::current().origin());
    url.setPath(path);
    url.setQuery(query);
    return url;
}

// The value is percent-encoded first because QUrlQuery leaves characters such as "+" as they are,
// and a receiver may read that as a space. A value "a+b" travels as "a%2Bb".
QUrl withItem(QUrl url, const QString& name, const QString& value)
{
    QUrlQuery query(url);
    query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

// When the name is repeated, the first value wins. A name present with no value gives an empty
// string, not nullopt.
std::optional<QString> firstItem(const QUrl& url, const QString& name)
{
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        if (key == name)
            return value;
    return std::nullopt;
}

} // namespace

// Both the ID and the key must be stored for a link to count. Comparing two stamps shows whether
// the device was unlinked, paired again or moved to another base in between.
std::optional<LinkStamp> LinkStamp::current()
{
    auto id = FleetLinkStore::linkedDeviceID();
    auto key = FleetLinkStore::linkedDeviceKey();
    if (!id || !key)
        return std::nullopt;
    return LinkStamp {*id, *key, FleetLinkStore::apiBase()};
}

void markPromoSeenForDevice()
{
    if (!UserDefaults::standard().boolForKey(kPromoSeenKey))
        UserDefaults::standard().set(kPromoSeenKey, true);
}

// A linked device gets no promo, whatever the dismissed flag says.
bool shouldShowPromo()
{
    if (FleetLinkManager::hasLink())
        return false;
    return !UserDefaults::standard().boolForKey(kPromoDismissedKey);
}

QUrl plainDashboardURL()
{
    return page(QStringLiteral("/fleet/"), QStringLiteral("vf_app=1"));
}

QUrl dashboardURL(const QString& sessionToken)
{
    return withItem(plainDashboardURL(), QStringLiteral("vf_session"), sessionToken);
}

// The caller passes the stamp it saw, and the stored link must still equal it both before the
// request and after the reply. Without a link the plain dashboard address is the result, not a
// failure.
Task<SessionOutcome> createBrowserSession(std::optional<LinkStamp> link, HttpClient& client)
{
    if (!link)
        co_return SessionOutcome {plainDashboardURL()};
    auto unreachable = [](const QString& text) {
        return SessionOutcome {std::nullopt, Failure {Failure::Kind::unreachable, text}};
    };
    // An unlinked device compares as different too, since an empty optional never equals a filled
    // one.
    if (LinkStamp::current() != link)
        co_return unreachable(kLinkChanged);
    const QUrl parsed(link->apiBase, QUrl::StrictMode);
    if (!parsed.isValid())
        co_return SessionOutcome {plainDashboardURL()};
    // These checks must come before the headers are built, because the key goes into them.
    const QUrl url = FleetRequests::appendPath(link->apiBase, QStringLiteral("sessions/create"));
    // The device key goes only to the paired fleet service over https.
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https")
        || !FleetPairingPolicy::validatedAPIBase(link->apiBase, FleetEndpoint::current()))
        co_return unreachable(kNotSecure);
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}, {FleetRequests::kDeviceIdHeader, link->deviceID.toUtf8()},
        {FleetRequests::kDeviceKeyHeader, link->key.toUtf8()}};
    request.body = "{}";
    request.timeoutSeconds = 20;
    request.sameOriginRedirectsOnly = true;
    // The coroutine is suspended here, and the link can be removed or replaced before it resumes.
    const Result<HttpResponse> outcome = co_await client.send(std::move(request));
    if (!outcome.ok()) {
        // Cancellation is reported apart from failure, so the caller need not show an error for
        // it.
        if (outcome.error().isCancellation())
            co_return SessionOutcome {std::nullopt, std::nullopt, true};
        co_return unreachable(kUnreachable);
    }
    // A token or refusal that belongs to the earlier link must not be applied to the current one,
    // so this precedes any reading of the reply.
    if (LinkStamp::current() != link)
        co_return unreachable(kLinkChanged);
    const HttpResponse& response = outcome.value();
    if (FleetRequests::isCredentialRefusal(response.status, response.body)) {
        // The key that was sent goes along, so the rejection is tied to that key.
        FleetLinkManager::shared().noteCredentialsRejected(QStringLiteral("sessions/create"), link->key);
        co_return SessionOutcome {std::nullopt, Failure {Failure::Kind::credentials, kNoLongerOnFleet}};
    }
    // A 2xx reply whose token is missing, empty or not text falls through to the same failure as
    // any other status.
    if (response.status >= 200 && response.status <= 299) {
        if (auto object = FleetRequests::jsonObject(response.body)) {
            auto token = object->find("token");
            if (token != object->end() && token->is_string() && !token->get<std::string>().empty())
                co_return SessionOutcome {dashboardURL(QString::fromStdString(token->get<std::string>()))};
        }
    }
    co_return unreachable(kNoSession);
}

QUrl beginBrowserSignIn()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Eight 32-bit words fill all 32 uninitialized bytes, and the hex form is 64 characters long.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    const QString state = QString::fromLatin1(bytes.toHex());
    // Starting again overwrites the earlier state, so a callback from the previous sign-in page no
    // longer matches.
    signInSlots().pendingSignIn = std::make_pair(state, Clock::now().addingTimeInterval(900));
    return withItem(page(QStringLiteral("/my-account/"), QStringLiteral("vf_app=1&vf_return=app")),
        QStringLiteral("vf_state"), state);
}

// Scheme and host are compared without regard to case, the path prefix with it. This only extracts
// the token; the state is checked in handleSessionCallback.
std::optional<QString> browserSessionToken(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("voltaro"), Qt::CaseInsensitive) != 0
        || url.host().compare(QLatin1String("fleet"), Qt::CaseInsensitive) != 0
        || !url.path().startsWith(QLatin1String("/session")))
        return std::nullopt;
    auto token = firstItem(url, QStringLiteral("t"));
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

// The result says whether the address was a sign-in callback, not whether it was accepted.
// Expired, unexpected or mismatched callbacks return true and store nothing.
bool handleSessionCallback(const QUrl& url)
{
    const auto token = browserSessionToken(url);
    if (!token)
        return false;
    const auto state = firstItem(url, QStringLiteral("state"));
    Slots& s = signInSlots();
    if (!s.pendingSignIn || Clock::now() >= s.pendingSignIn->second)
        return true;
    // A wrong state leaves the pending sign-in in place, so the genuine callback can still arrive
    // before the expiry.
    if (!state || *state != s.pendingSignIn->first)
        return true;
    // Clearing the state first makes it good for one callback. The token is stored before the post
    // so that an observer can take it right away.
    s.pendingSignIn.reset();
    s.receivedToken = token;
    NotificationCenter::shared().post(kTokenReceivedNotification);
    return true;
}

std::optional<QString> takeReceivedToken()
{
    return std::exchange(signInSlots().receivedToken, std::nullopt);
}

} // namespace voltaro::FleetSession
