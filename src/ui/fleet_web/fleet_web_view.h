#pragma once

#include "ui/fleet/fleet_web_content.h"

#include <QString>
#include <QUrl>
#include <memory>

class QWebEngineProfile;
class QWebEngineView;
class QWebEngineUrlRequestInterceptor;

namespace voltaro {

class FleetWebPage;

// The fleet dashboard in a web view of its own: a private profile made for this view and deleted
// with it, a request filter that lets only https loads of the fleet host through, navigation
// decided by the fleet navigation policy, and no new windows, downloads, permissions or
// certificate exceptions.
class FleetWebView : public FleetWebContent {
    Q_OBJECT
public:
    // `fleetHost`: the host whose https pages (and subdomains) the view may load.
    FleetWebView(QString fleetHost, QString userAgent, QWidget* parent = nullptr);
    ~FleetWebView() override;

    void show(const QUrl& url, FleetDashboardModel::WebCallbacks callbacks) override;

    // False when the request filter could not be put in place: then nothing is ever loaded.
    bool isGuarded() const { return guarded_; }
    QWebEngineView* view() const { return view_; }
    QWebEngineProfile* profile() const { return profile_; }

    // The dashboard's view on the fleet host, or null with `unavailable` saying why (the sheet's
    // factory, see FleetWebViews). The first one sets the engine up in the running application.
    static FleetWebContent* create(QWidget* parent, FleetWebViews::Unavailable* unavailable);

    // Why the engine cannot run in this process, or empty.
    static QString whyEngineCannotRun();
    // "VoltaroApp/<version>".
    static QString userAgent();

private:
    QString fleetHost_;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> interceptor_;
    FleetWebPage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QUrl requested_;
    bool guarded_ = false;
    std::shared_ptr<FleetDashboardModel::WebCallbacks> callbacks_;
};

} // namespace voltaro
