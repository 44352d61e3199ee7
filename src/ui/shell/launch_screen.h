/*
 * Declares a widget that owns its LaunchScreenModel by value and draws from that model's State.
 * Input reaches the widget through the Qt event overrides and the event filter, while render()
 * takes a whole State and applyLayout() places the children. The accessors hand out the live model
 * and controls, which remain the screen's own.
 */
#pragma once

#include "ui/shell/feature_cards.h"
#include "ui/shell/launch_screen_model.h"

#include <QWidget>
#include <memory>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace voltaro {

class FeatureCardView;
class IconButton;
class UnifiedButton;

// The full-window welcome screen: logo, title block, the card pager, "Get Started" with
// "Don't show this again", and a close button. Left/Right page the cards; Escape closes.
class LaunchScreen : public QWidget {
    Q_OBJECT
public:
    explicit LaunchScreen(bool launchedFromSettings, QWidget* parent = nullptr);
    ~LaunchScreen() override;

    // A mutable reference into the screen itself, so it must not be kept after the screen is
    // destroyed.
    LaunchScreenModel& model() { return model_; }
    // Defined out of line because UnifiedButton is only forward-declared here.
    QAbstractButton* getStartedButton() const;
    QAbstractButton* dontShowAgainButton() const;
    IconButton* closeButton() const { return close_; }
    IconButton* previousButton() const { return previous_; }
    IconButton* nextButton() const { return next_; }
    FeatureCardView* currentCard() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render(const LaunchScreenModel::State& state);
    void applyLayout();

    LaunchScreenModel model_;
    // Declared after model_ and therefore destroyed before it; swapping the two would let the
    // subscription outlive the model.
    Subscription subscription_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* column_;
    QLabel* logo_;
    QWidget* titleBlock_;
    std::vector<QLabel*> titleLines_;
    QWidget* divider_;
    QWidget* carousel_;
    QStackedWidget* pager_;
    std::vector<FeatureCardView*> cards_;
    IconButton* previous_;
    IconButton* next_;
    QWidget* dots_;
    QWidget* getStarted_;
    UnifiedButton* getStartedButton_;
    // Starts as null, unlike the other widget pointers, which hold no value until the constructor
    // sets them.
    QAbstractButton* checkBox_ = nullptr;
    QLabel* footer_;
    IconButton* close_;
    QPoint pressAt_;
    bool pressing_ = false;
};

} // namespace voltaro
