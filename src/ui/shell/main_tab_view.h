#pragma once

#include "ui/shell/main_tab_model.h"

#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace voltaro {

class BluetoothPermissionBanner;
class FooterNavigation;
class PresentationHost;

// The main screen: the Bluetooth notice, the fleet promotion slot (Scan tab only), the selected
// tab's screen and the tab bar. Ctrl+Tab / Ctrl+Shift+Tab and a horizontal touchpad swipe step
// through the tabs.
class MainTabView : public QWidget {
    Q_OBJECT
public:
    // Opens on `tab` when given (a window built again), else on the model's first tab.
    MainTabView(PresentationHost* host, MainTabModel::Hooks hooks = {}, QWidget* parent = nullptr,
        std::optional<int> tab = std::nullopt);
    ~MainTabView() override;

    MainTabModel& model() { return *model_; }
    QWidget* currentPage() const { return page_; }
    FooterNavigation* tabBar() const { return tabBar_; }
    BluetoothPermissionBanner* banner() const { return banner_; }
    // The keyboard focus on the selected tab's button (where a person is, and nothing it acts on).
    void focusSelectedTab();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTab(int tag);
    // A tab chosen by the person other than on the tab bar (Ctrl+Tab, F1, a card or a link of a
    // screen): the focus goes to the new screen's first control.
    void focusPage();
    // A tab switched by the program (on connecting, the window coming back, a delayed move): the
    // focus goes to the chosen tab, where Space changes nothing.
    void focusChosenTab();
    void placePromotion();
    void presentFleetPrompts(const MainTabModel::FleetPrompts& prompts);

    PresentationHost* host_;
    std::unique_ptr<MainTabModel> model_;
    QVBoxLayout* column_ = nullptr;
    BluetoothPermissionBanner* banner_ = nullptr;
    QWidget* promoSlot_ = nullptr;
    QWidget* page_ = nullptr;
    int pageTag_ = -1;
    FooterNavigation* tabBar_ = nullptr;
    Subscription tabSubscription_;
    Subscription fleetSubscription_;
    MainTabModel::FleetPrompts presented_;
    QPointF swipe_;
    enum class FocusOnShow { none, page, tab };
    FocusOnShow focusOnShow_ = FocusOnShow::none;
    bool choosingOnBar_ = false; // a tab being chosen on the tab bar, where the focus stays
    bool personActing_ = false; // a key or a button of this window is being pressed or released
    friend class PersonActing;
};

} // namespace voltaro
