#pragma once

#include "ui/fleet/fleet_dashboard_model.h"

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace voltaro {

// The dashboard's web page as the sheet sees it. Built by the web engine library, which registers
// its factory at start; without one (or where the engine cannot run) the sheet opens the
// dashboard in the system browser instead.
class FleetWebContent : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Loads `url` unless it is the address loaded last; the reports go to `callbacks` from now on.
    virtual void show(const QUrl& url, FleetDashboardModel::WebCallbacks callbacks) = 0;

    // Called when the engine stopped working under the page (its renderer could not start or died).
    std::function<void()> onEngineFailed;
};

class FleetWebViews {
public:
    // Why no web view could be made.
    struct Unavailable {
        QString reason;
        // The engine cannot run here: the dashboard goes to the system browser. False: the view
        // could not be made safe, and nothing is loaded anywhere.
        bool useBrowser = true;
    };
    // Returns nullptr and fills `unavailable` when no view can be made.
    using Factory = std::function<FleetWebContent*(QWidget* parent, Unavailable* unavailable)>;
    static void registerFactory(Factory factory);
    static FleetWebContent* create(QWidget* parent, Unavailable* unavailable);
};

} // namespace voltaro
