#pragma once

#include "platform/runtime/published.h"
#include "ui/fleet/fleet_dashboard_model.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QStackedLayout;
class QLabel;
class QLineEdit;
class QGraphicsOpacityEffect;

namespace voltaro {

class FleetWebContent;
class UnifiedButton;

// The fleet dashboard sheet: a loading view, the dashboard's web page, or one failure message with
// its recovery button. Where no web view can run, the signed dashboard address opens in the
// system browser instead, or, where nothing takes it, is shown to copy.
class FleetDashboardView : public QWidget {
    Q_OBJECT
public:
    FleetDashboardView(std::function<void()> onSetUp, std::function<void(const QUrl&)> onPairLink,
        FleetDashboardModel::Hooks hooks = FleetDashboardModel::defaultHooks(), QWidget* parent = nullptr);
    ~FleetDashboardView() override;

    FleetDashboardModel& model() { return *model_; }
    QString failureText() const;
    bool showsWebContent() const;
    bool showsLoading() const;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render(const FleetDashboardModel::State& state);
    void openInBrowser(const QUrl& url);

    std::unique_ptr<FleetDashboardModel> model_;
    QStackedLayout* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failureText_ = nullptr;
    UnifiedButton* recover_ = nullptr;
    QWidget* webHolder_ = nullptr;
    QPointer<FleetWebContent> web_;
    QWidget* browserBox_ = nullptr;
    QLabel* browserNote_ = nullptr;
    QLineEdit* browserAddress_ = nullptr;
    std::optional<int> webStore_;
    std::optional<QUrl> openedInBrowser_;
    bool browserOnly_ = false;
    bool browserTookIt_ = false;
    bool appeared_ = false;
    Subscription subscription_;
};

} // namespace voltaro
