#include "ui/fleet_web/fleet_web_view.h"

#include "common/voltaro_logger.h"
#include "fleet/fleet_endpoint.h"
#include "platform/runtime/main_queue.h"
#include "ui/fleet/fleet_navigation_policy.h"
#include "voltaro_version.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <unistd.h>

// The engine's own set-up of the shared graphics contexts, for an application that exists already
// (exported by the engine's core library, not declared in its public headers).
namespace QtWebEngineCore {
void initialize();
} // namespace QtWebEngineCore

namespace voltaro {

namespace {

// Every request the page makes (frames, scripts, images, websockets) passes here; whatever is not
// the fleet host over https is refused.
class FleetRequestFilter final : public QWebEngineUrlRequestInterceptor {
public:
    explicit FleetRequestFilter(QString fleetHost)
        : fleetHost_(std::move(fleetHost))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        QUrl url = info.requestUrl();
        // A websocket to the host is the same origin over another scheme.
        if (url.scheme() == QLatin1String("wss"))
            url.setScheme(QStringLiteral("https"));
        if (!FleetNavigationPolicy::mayLoad(url, fleetHost_))
            info.block(true);
    }

private:
    const QString fleetHost_;
};

} // namespace

class FleetWebPage final : public QWebEnginePage {
public:
    FleetWebPage(QWebEngineProfile* profile, QString fleetHost, QObject* parent)
        : QWebEnginePage(profile, parent)
        , fleetHost_(std::move(fleetHost))
    {
    }

    std::shared_ptr<FleetDashboardModel::WebCallbacks> callbacks;
    QUrl lastRefused;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const auto decision
            = FleetNavigationPolicy::decide({url, !isMainFrame, type == NavigationTypeLinkClicked}, fleetHost_);
        if (!decision.allow)
            lastRefused = url;
        // Follow-ups run after the decision, on a later turn: the owner's state changes and the
        // system's URL handling happen outside the engine's call.
        auto reports = callbacks;
        switch (decision.followUp) {
        case FleetNavigationPolicy::FollowUp::none:
            break;
        case FleetNavigationPolicy::FollowUp::pairLink:
            MainQueue::post([reports, url] {
                if (reports && reports->onPairLink)
                    reports->onPairLink(url);
            });
            break;
        case FleetNavigationPolicy::FollowUp::openExternally:
            MainQueue::post([url] { QDesktopServices::openUrl(url); });
            break;
        case FleetNavigationPolicy::FollowUp::signIn:
            MainQueue::post([reports] {
                if (reports && reports->onSignInRequested)
                    reports->onSignInRequested();
            });
            break;
        }
        return decision.allow;
    }

    // New windows are refused: the dashboard lives in this one view.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    QString fleetHost_;
};

FleetWebView::FleetWebView(QString fleetHost, QString userAgent, QWidget* parent)
    : FleetWebContent(parent)
    , fleetHost_(std::move(fleetHost))
    , callbacks_(std::make_shared<FleetDashboardModel::WebCallbacks>())
{
    // A profile without a storage name is off the record: cookies and storage live in memory and
    // go with the profile, which goes with this view.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpUserAgent(userAgent);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    interceptor_ = std::make_unique<FleetRequestFilter>(fleetHost_);
    profile_->setUrlRequestInterceptor(interceptor_.get());
    guarded_ = profile_->isOffTheRecord();
    connect(profile_, &QWebEngineProfile::downloadRequested, this,
        [](QWebEngineDownloadRequest* download) { download->cancel(); });

    page_ = new FleetWebPage(profile_, fleetHost_, this);
    page_->callbacks = callbacks_;
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page_->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    connect(page_, &QWebEnginePage::certificateError, this,
        [](const QWebEngineCertificateError& error) { QWebEngineCertificateError(error).rejectCertificate(); });
    connect(page_, &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        });
    connect(page_, &QWebEnginePage::fullScreenRequested, this,
        [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const auto reports = callbacks_;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            if (reports->onPageLoaded)
                reports->onPageLoaded();
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // A navigation this view refused, or a load stopped in favour of another, is no failure.
            if (info.url() == page_->lastRefused || info.errorCode() == -3 /* aborted */)
                break;
            VoltaroLogger::error(QStringLiteral("Fleet: dashboard failed to load: ")
                    + FleetNavigationPolicy::redacted(info.errorString()),
                LogCategory::app);
            if (reports->onPageFailed)
                reports->onPageFailed(QStringLiteral("Could not load your fleet. Check the connection and try again."));
            break;
        case QWebEngineLoadingInfo::LoadStartedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            if (status == QWebEnginePage::NormalTerminationStatus)
                return;
            VoltaroLogger::error(
                QStringLiteral("Fleet: the web view stopped; opening the dashboard in the browser"), LogCategory::app);
            if (onEngineFailed)
                onEngineFailed();
        });

    view_ = new QWebEngineView(this);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

FleetWebView::~FleetWebView()
{
    // The page goes before its profile, the profile before the filter it uses.
    delete view_;
    delete page_;
    delete profile_;
}

void FleetWebView::show(const QUrl& url, FleetDashboardModel::WebCallbacks callbacks)
{
    // Renewed on every address, so the reports of a page shown in place carry its own request.
    *callbacks_ = std::move(callbacks);
    if (!guarded_ || url == requested_)
        return;
    requested_ = url;
    QWebEngineHttpRequest request(url);
    page_->load(request);
}

QString FleetWebView::whyEngineCannotRun()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("minimal"))
        return QStringLiteral("no display");
    // The engine's sandbox refuses to start for the super-user; it is not switched off silently.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        return QStringLiteral("the web engine's sandbox cannot run as root");
    return {};
}

QString FleetWebView::userAgent()
{
    const QString version = QStringLiteral(VOLTARO_VERSION);
    return QStringLiteral("VoltaroApp/") + (version.isEmpty() ? QStringLiteral("unknown") : version);
}

FleetWebContent* FleetWebView::create(QWidget* parent, FleetWebViews::Unavailable* unavailable)
{
    const QString reason = whyEngineCannotRun();
    if (!reason.isEmpty()) {
        if (unavailable)
            *unavailable = {reason, true};
        return nullptr;
    }
    // The engine hands its pictures over through graphics contexts shared with the window's. An
    // application that did not ask for them before it started (ours: the window maps no graphics
    // driver until the dashboard is shown) gets them now, before the first view exists.
    if (!QOpenGLContext::globalShareContext())
        QtWebEngineCore::initialize();
    auto* view = new FleetWebView(FleetEndpoint::current().host, userAgent(), parent);
    if (!view->isGuarded()) {
        delete view;
        VoltaroLogger::error(QStringLiteral("Fleet: the request filter could not be installed"), LogCategory::app);
        if (unavailable)
            *unavailable = {QStringLiteral("the request filter could not be installed"), false};
        return nullptr;
    }
    return view;
}

} // namespace voltaro
