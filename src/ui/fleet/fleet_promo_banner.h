#pragma once

#include "platform/runtime/published.h"
#include "ui/fleet/fleet_promo_banner_model.h"

#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace voltaro {

// The fleet card above the main screen: the invitation to link this computer, or (where the
// creator asks for it) the fleet's status once linked. Takes no space when it shows nothing.
class FleetPromoBanner : public QWidget {
    Q_OBJECT
public:
    FleetPromoBanner(QString message, std::function<void()> onSetUp, bool persistent, bool insetsOwnMargins,
        QWidget* parent = nullptr);
    ~FleetPromoBanner() override;

    FleetPromoBannerModel& model() { return model_; }
    FleetPromoBannerModel::Mode shownMode() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    QString message_;
    std::function<void()> onSetUp_;
    bool insets_;
    FleetPromoBannerModel model_;
    FleetPromoBannerModel::Mode shown_ = FleetPromoBannerModel::Mode::none;
    QVBoxLayout* outer_ = nullptr;
    QWidget* card_ = nullptr;
    Subscription linkSubscription_;
    Subscription countsSubscription_;
};

} // namespace voltaro
