/*
 * Decides which fact the card shows and in which form, pages through the facts with a timed slide,
 * and advances by itself while the card is expanded and on screen. State edits go through
 * change(), which publishes the new state and then has refreshForm() derive the form from the
 * state and the loader. Changes of the loader's facts, loading flag and error reach refreshForm()
 * too, so a finished load and a tap end in the same place. While a slide runs, isTransitioning
 * holds off drags, further paging and the timer.
 */
#include "ui/help/did_you_know_card_model.h"

#include "platform/runtime/timer.h"
#include "platform/storage/user_defaults.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

DidYouKnowCardModel::DidYouKnowCardModel(DidYouKnowContentLoader& loader)
    : loader_(loader)
{
    factsSub_ = loader_.facts.subscribe([this](const auto&) { refreshForm(); });
    loadingSub_ = loader_.isLoading.subscribe([this](bool) { refreshForm(); });
    errorSub_ = loader_.error.subscribe([this](const auto&) { refreshForm(); });
}

DidYouKnowCardModel::~DidYouKnowCardModel()
{
    // The timer and the three delayed steps capture this, so none of them may run once the model
    // is gone.
    stopAutoAdvance();
    slideIn_.cancel();
    slideDone_.cancel();
    restart_.cancel();
}

int DidYouKnowCardModel::factCount() const
{
    return static_cast<int>(loader_.facts->size());
}

std::optional<VoltaroFactModel> DidYouKnowCardModel::currentFact() const
{
    const int i = state->currentFactIndex;
    // A reload can leave the index past the end, for example index 4 with three facts. The empty
    // result then makes refreshForm() pick the nothing form.
    if (i < 0 || i >= factCount())
        return std::nullopt;
    return loader_.facts.get()[static_cast<std::size_t>(i)];
}

std::optional<VoltaroFactModel> DidYouKnowCardModel::displayedFact() const
{
    const int i = state->displayedFactIndex;
    if (i < 0 || i >= factCount())
        return std::nullopt;
    return loader_.facts.get()[static_cast<std::size_t>(i)];
}

QString DidYouKnowCardModel::counterText() const
{
    return QStringLiteral("%1/%2").arg(state->currentFactIndex + 1).arg(factCount());
}

bool DidYouKnowCardModel::isAutoAdvancing() const
{
    return autoAdvanceTimer_ && autoAdvanceTimer_->isValid();
}

void DidYouKnowCardModel::change(const std::function<void(State&)>& edit)
{
    // Working on a copy lets an edit of several fields go out as one publication, and an edit
    // without effect publishes nothing. refreshForm() may call back into change(); the nested
    // round ends there because the form is already set.
    State next = state.get();
    edit(next);
    state.setIfChanged(std::move(next));
    refreshForm();
}

void DidYouKnowCardModel::refreshForm()
{
    // The tests are in order of priority: loading covers an error, and an error covers the
    // fallback fact that a failed load publishes.
    Form next = Form::expanded;
    if (loader_.isLoading.get())
        next = Form::loading;
    else if (loader_.error.get())
        next = Form::error;
    else if (!currentFact())
        next = Form::nothing;
    else if (state->isCollapsed)
        next = Form::collapsed;
    const Form before = form.get();
    if (!form.setIfChanged(next) || !shown_)
        return;
    // The expanded form coming and going starts and stops the automatic advance.
    if (next == Form::expanded) {
        change([](State& s) { s.displayedFactIndex = s.currentFactIndex; });
        if (!state->isCollapsed)
            startAutoAdvance();
    } else if (before == Form::expanded) {
        stopAutoAdvance();
    }
}

void DidYouKnowCardModel::onAppear()
{
    shown_ = true;
    loadExpansionState();
    change([this](State& s) {
        if (factCount() > 0) {
            s.currentFactIndex = std::min(s.currentFactIndex, factCount() - 1);
            s.displayedFactIndex = s.currentFactIndex;
        }
    });
    // refreshForm() starts the timer only when the form changes. A card that was already expanded
    // before it appeared gets its timer here; a second start merely replaces the first.
    if (form.get() == Form::expanded && !state->isCollapsed)
        startAutoAdvance();
}

void DidYouKnowCardModel::onDisappear()
{
    shown_ = false;
    stopAutoAdvance();
}

void DidYouKnowCardModel::loadExpansionState()
{
    const auto& defaults = UserDefaults::standard();
    // A key that was never stored counts as collapsed, just like a stored false.
    const bool collapsed = !defaults.contains(expandedKey) || !defaults.boolForKey(expandedKey);
    change([collapsed](State& s) { s.isCollapsed = collapsed; });
}

void DidYouKnowCardModel::expandCard()
{
    change([](State& s) {
        s.isCollapsed = false;
        s.textDragOffset = 0;
    });
    UserDefaults::standard().set(expandedKey, true);
    startAutoAdvance();
}

void DidYouKnowCardModel::collapseCard()
{
    change([](State& s) {
        s.isCollapsed = true;
        s.textDragOffset = 0;
    });
    UserDefaults::standard().set(expandedKey, false);
}

void DidYouKnowCardModel::titleTapped()
{
    collapseCard();
    stopAutoAdvance();
}

void DidYouKnowCardModel::startAutoAdvance()
{
    // Off screen nothing advances, also when a finished change asks for a restart later.
    if (!shown_ || state->isTransitioning || state->isCollapsed || factCount() == 0)
        return;
    // Dropping the old timer first keeps repeated calls down to one timer, with a full new
    // interval.
    stopAutoAdvance();
    autoAdvanceTimer_ = Timer::scheduled(autoAdvanceInterval, true, [this] {
        if (!state->isCollapsed && !state->isTransitioning)
            showNextFact();
    });
}

void DidYouKnowCardModel::stopAutoAdvance()
{
    if (autoAdvanceTimer_) {
        autoAdvanceTimer_->invalidate();
        autoAdvanceTimer_.reset();
    }
}

void DidYouKnowCardModel::changeFact(bool forward)
{
    if (state->isTransitioning || factCount() == 0)
        return;
    stopAutoAdvance();
    const double w = slideWidth_;
    change([&](State& s) {
        s.isTransitioning = true;
        s.textDragOffset = forward ? -w : w; // slides out
    });
    slideIn_ = MainQueue::after(slideSeconds, [this, forward] {
        // With five facts, forward from index 4 gives 0 and back from 0 gives 4. If three facts
        // replaced a longer list, back from 6 gives min(5, 2) = 2.
        const int count = factCount();
        change([&](State& s) {
            // The list can have been replaced meanwhile: an empty one leaves nothing to page to.
            if (count == 0)
                s.currentFactIndex = 0;
            else if (forward)
                s.currentFactIndex = (s.currentFactIndex + 1) % count;
            else
                s.currentFactIndex = s.currentFactIndex <= 0 ? count - 1 : std::min(s.currentFactIndex - 1, count - 1);
            s.displayedFactIndex = s.currentFactIndex;
            s.textDragOffset = 0; // the new text enters from the other side (animated by the view)
        });
        slideDone_ = MainQueue::after(slideSeconds, [this] {
            change([](State& s) { s.isTransitioning = false; });
            // Two slides of 0.25 s, this pause of 0.5 s and a new 20 s interval put automatic
            // pages 21 s apart. A card expanded during the slide also gets its timer here, since
            // startAutoAdvance() refuses while isTransitioning is set.
            if (!state->isCollapsed)
                restart_ = MainQueue::after(0.5, [this] { startAutoAdvance(); });
        });
    });
}

void DidYouKnowCardModel::dragChanged(double dx)
{
    if (state->isCollapsed || state->isTransitioning)
        return;
    change([dx](State& s) { s.textDragOffset = dx; });
}

void DidYouKnowCardModel::dragEnded(double dx, double dy)
{
    if (state->isCollapsed || state->isTransitioning)
        return;
    // Sideways movement is tested first: dx = 90 with dy = 50 pages back, while dx = 20 with dy =
    // 40 collapses. An upward or short drag lets the text return to 0.
    if (std::abs(dx) > swipeDistance) {
        if (dx > 0)
            showPreviousFact();
        else
            showNextFact();
    } else if (std::abs(dy) > collapseDistance && dy > 0) {
        collapseCard();
    } else {
        change([](State& s) { s.textDragOffset = 0; });
    }
}

void DidYouKnowCardModel::backgroundTapped()
{
    if (!state->isCollapsed)
        collapseCard();
}

void DidYouKnowCardModel::retryLoading()
{
    // Loading is set before the error is cleared. The other way round, the fallback fact of the
    // failed load would show for a moment.
    loader_.isLoading = true;
    loader_.error = std::nullopt;
    loader_.loadContent();
}

} // namespace voltaro
