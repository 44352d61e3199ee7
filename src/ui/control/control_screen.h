#pragma once

#include "platform/runtime/date.h"
#include "platform/runtime/published.h"
#include "scheduler/scheduler_records.h"
#include "ui/control/control_cards_layout.h"
#include "ui/control/control_screen_state.h"
#include "ui/control/control_section_order.h"

#include <QPointF>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

class QScrollArea;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace voltaro {

class ChargeLimitSlider;
class ControlCard;
class ControlSectionRow;
class ControlViewModel;
class QuickControlsSection;
class ScreenHeader;

// The control tab: the header, the quick limit row and the battery slider, and the cards of the
// other sections in the user's order. A window wider than high puts a slider column beside two
// columns of cards, or beside one when two do not fit; a window with no room for even one card
// column beside the slider, or taller than wide, gets the phone-like column. It renders from the
// shared model and its own state; cards of other folders come through ControlParts.
class ControlScreen : public QWidget {
    Q_OBJECT
public:
    // `random` draws in [0, 1) for the background particles (tests and screenshots fix it).
    explicit ControlScreen(QWidget* parent = nullptr, std::function<double()> random = {});
    ~ControlScreen() override;

    ControlScreenState& state() { return state_; }
    ControlSectionOrder& sectionOrder() { return order_; }
    ControlViewModel& model() { return vm_; }
    // The slider column beside the cards (else the phone-like column), and its card columns.
    bool isLandscape() const { return composition_.landscape; }
    int cardColumnCount() const { return composition_.columns; }
    ChargeLimitSlider* slider() const { return slider_; }
    QuickControlsSection* quickControls() const { return quick_; }
    ControlSectionRow* row(SectionType type) const;
    // The header's hidden tap sequence (ten taps, no gap over 10 s, open the engine debug view).
    void handleHeaderTap();
    int debugTapCount() const { return debugTapCount_; }

    // Measures that follow the window's content size (a short window is under 700 px high).
    double cardMaxWidth() const;
    QSize sliderTrackSize() const;

    // Keyboard or context-menu move of a section by one place.
    bool moveSection(SectionType type, int offset);
    // Pointer drag of a section's handle, in window coordinates.
    void updateSectionDrag(SectionType type, QPointF windowPoint);
    void endSectionDrag(SectionType type, QPointF windowPoint);
    void cancelSectionDrag();
    // Rebuilds now what a change of the model or the state would rebuild on the next turn.
    void refresh();
    // Nothing: every composition fits the window it was chosen for.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();
    struct Composition {
        bool landscape = false;
        int columns = 1;
        bool scrollsWhole = false; // portrait: the top pair scrolls with the cards
        bool operator==(const Composition&) const = default;
    };
    Composition chooseComposition() const;
    int cardColumnNeed() const;
    void applyLayoutMode();
    void updateTopPair();
    void updateSections();
    void relayoutCards();
    void recordFrames();
    void placeParticles();
    bool sectionShown(SectionType type) const;
    QString cardName(SectionType type) const;
    QVariantMap cardInputs(SectionType type) const;
    void act(SectionType type, const QString& action);
    void requestPowerPopup();
    void handleSchedulerNoticeTap();
    void resumeSchedule(const std::optional<SchedulerResumeBinding>& binding);
    bool isSoundAlertModeActive() const;
    bool hasPowerReading() const;
    bool engineRunning() const;

    ControlViewModel& vm_;
    ControlScreenState state_;
    ControlSectionOrder order_;
    std::function<double()> random_;
    std::vector<Subscription> subscriptions_;
    bool refreshPending_ = false;
    bool shownOnce_ = false;
    // A refresh was skipped while another tab covered the screen.
    bool staleWhileHidden_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    ScreenHeader* header_ = nullptr;
    QLabel* hint_ = nullptr;
    QuickControlsSection* quick_ = nullptr;
    ChargeLimitSlider* slider_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* topColumn_ = nullptr; // portrait: the top pair; landscape: the slider column
    QVBoxLayout* topLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* scrolledLayout_
        = nullptr; // the scrolled content: the cards, in a short portrait body the top pair too
    QWidget* cards_ = nullptr;
    ControlCardsLayout* cardsLayout_ = nullptr;
    std::map<SectionType, ControlSectionRow*> rows_;
    Composition composition_;
    std::optional<Composition> applied_;

    int debugTapCount_ = 0;
    Date lastDebugTapTime_;
    std::vector<std::pair<QPointF, double>> particles_; // offset from the centre, diameter
};

// Registers the control screen with the tabs.
void registerControlScreen();

} // namespace voltaro
