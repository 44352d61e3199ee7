#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/published.h"
#include "ui/help/did_you_know_content.h"

#include <memory>
#include <optional>

namespace voltaro {

class Timer;

// The facts card without its widgets: which fact shows, collapsed or expanded (stored), the
// paging with its slide, the 20-second automatic advance while expanded, and the gestures.
class DidYouKnowCardModel {
public:
    enum class Form { loading, error, nothing, collapsed, expanded };
    struct State {
        int currentFactIndex = 0;
        int displayedFactIndex = 0;
        bool isCollapsed = true;
        double textDragOffset = 0; // horizontal offset of the body, in pixels
        bool isTransitioning = false;
        bool operator==(const State&) const = default;
    };

    static constexpr double autoAdvanceInterval = 20.0;
    static constexpr double slideSeconds = 0.25;
    static constexpr double swipeDistance = 80.0;
    static constexpr double collapseDistance = 30.0;
    static inline const QString expandedKey = QStringLiteral("didYouKnowCardExpanded");

    explicit DidYouKnowCardModel(DidYouKnowContentLoader& loader = DidYouKnowContentLoader::shared());
    ~DidYouKnowCardModel();
    DidYouKnowCardModel(const DidYouKnowCardModel&) = delete;
    DidYouKnowCardModel& operator=(const DidYouKnowCardModel&) = delete;

    Published<State> state {State {}};
    Published<Form> form {Form::loading};

    // How far the text slides out and in: the width of the window's content.
    void setSlideWidth(double width) { slideWidth_ = width; }

    std::optional<VoltaroFactModel> currentFact() const;
    std::optional<VoltaroFactModel> displayedFact() const;
    QString counterText() const;
    bool isAutoAdvancing() const;

    // The card comes on screen / leaves it.
    void onAppear();
    void onDisappear();

    void showNextFact() { changeFact(true); }
    void showPreviousFact() { changeFact(false); }
    void expandCard();
    void collapseCard();
    // The title button: collapses and stops the automatic advance at once.
    void titleTapped();
    void dragChanged(double dx);
    void dragEnded(double dx, double dy);
    void backgroundTapped();
    void retryLoading();

private:
    void changeFact(bool forward);
    void startAutoAdvance();
    void stopAutoAdvance();
    void loadExpansionState();
    void refreshForm();
    void change(const std::function<void(State&)>& edit);
    int factCount() const;

    DidYouKnowContentLoader& loader_;
    double slideWidth_ = 800;
    std::shared_ptr<Timer> autoAdvanceTimer_;
    WorkItem slideIn_;
    WorkItem slideDone_;
    WorkItem restart_;
    Subscription factsSub_;
    Subscription loadingSub_;
    Subscription errorSub_;
    bool shown_ = false;
};

} // namespace voltaro
