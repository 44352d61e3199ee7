#pragma once

#include "platform/runtime/published.h"
#include "ui/kit/size_classes.h"
#include "ui/scanner/scanner_screen_model.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;
class QBoxLayout;

namespace voltaro {

class ScreenHeader;

// The scan tab: the scanner's status, the dongles found and the actions, in a wide two-column
// layout, a scrolling status column or a column for picking a dongle; the manual pick as a cover
// and the known dongles as a sheet. Drawn afresh from the model whenever it changes.
class ScannerScreen : public QWidget {
    Q_OBJECT
public:
    explicit ScannerScreen(std::shared_ptr<ScannerServices> services, QWidget* parent = nullptr);
    ~ScannerScreen() override;

    ScannerScreenModel& model() { return *model_; }
    // For a fixed rendering: the size classes and screen height the layout uses (normally the
    // window's).
    void setLayoutOverride(SizeClasses classes, double screenHeight);
    // Draws the current state now instead of on the next turn.
    void rebuildNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void presentIfRaised();
    bool isWideLayout() const;
    double screenHeight() const;
    QWidget* statusSection(QWidget* parent);
    QWidget* deviceArea(QWidget* parent);
    QWidget* deviceRow(QWidget* parent);
    QWidget* actionArea(QWidget* parent);
    void fitActionsToWidth();
    QWidget* failedPanel(QWidget* parent);
    QWidget* noDevicesPanel(QWidget* parent);
    QWidget* buildWide(QWidget* parent);
    QWidget* buildStatusColumn(QWidget* parent);
    QWidget* buildPicking(QWidget* parent);
    // After a redraw, the focus that was in the screen: see `rebuild`.
    void placeFocus(const QString& name, bool inActions);

    std::shared_ptr<ScannerServices> services_;
    std::shared_ptr<ScannerScreenModel> model_;
    Subscription modelSubscription_;
    Subscription themeSubscription_;
    ScreenHeader* header_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    bool rebuildPending_ = false;
    bool manualShown_ = false;
    bool knownShown_ = false;
    std::optional<SizeClasses> classesOverride_;
    double heightOverride_ = 0;
    bool lastWide_ = false;
    // Where the arrangement's action buttons stand (the action area, the failed panel, the picking
    // column's Rescan), in reading order: a button pressed there is replaced by one of these.
    QList<QPointer<QWidget>> actionPlaces_;
    QPointer<QWidget> widthFollowingActions_; // the status column's actions, as wide as the window allows
    double lastBand_ = 0;
    QSet<QUuid> shownUnfailed_; // cards on screen that had not failed: a failure now collapses them
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ScreenshotSink;

// The scan tab's registration with the tabs, and its screenshots.
void registerScannerScreen();
void renderScannerScreenshots(ScreenshotSink& sink);

} // namespace voltaro
