#pragma once

#include "ui/control/cards/card_surface.h"
#include "ui/help/did_you_know_card_model.h"

#include <QPointF>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace voltaro {

class ContentButton;
class IconButton;
class SymbolBadge;

// The control screen's facts card: loading, error (click to retry), nothing, a one-line collapsed
// row (click to expand) or the expanded card with the fact, paging buttons and the 20 s advance.
// A horizontal drag or touchpad swipe pages, a drag down or a click on the background collapses;
// Left/Right page and Escape collapses while focus is in the card.
class DidYouKnowCard : public CardSurface {
    Q_OBJECT
public:
    explicit DidYouKnowCard(
        DidYouKnowContentLoader& loader = DidYouKnowContentLoader::shared(), QWidget* parent = nullptr);
    ~DidYouKnowCard() override;

    DidYouKnowCardModel& model() { return *model_; }
    // Tests: the parts by name ("collapsedRow", "errorRow", "title", "previous", "next",
    // "factTitle", "factText", "counter").
    QWidget* part(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void applyTheme() override;

private:
    void render();
    void showPage(QWidget* page);

    std::unique_ptr<DidYouKnowCardModel> model_;
    QVBoxLayout* pages_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    ContentButton* errorRow_ = nullptr;
    QWidget* nothingPage_ = nullptr;
    ContentButton* collapsedRow_ = nullptr;
    SymbolBadge* collapsedBadge_ = nullptr;
    QLabel* collapsedTitle_ = nullptr;
    SymbolBadge* collapsedChevron_ = nullptr;
    QLabel* collapsedCounter_ = nullptr;
    QWidget* expandedPage_ = nullptr;
    SymbolBadge* expandedBadge_ = nullptr;
    ContentButton* titleButton_ = nullptr;
    QLabel* expandedCounter_ = nullptr;
    IconButton* previous_ = nullptr;
    IconButton* next_ = nullptr;
    QWidget* body_ = nullptr;
    QLayout* bodyLayout_ = nullptr;
    QLabel* factTitle_ = nullptr;
    QLabel* factText_ = nullptr;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    QPointF swipe_;
    Subscription stateSub_;
    Subscription formSub_;
};

} // namespace voltaro
