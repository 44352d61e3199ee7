#pragma once

#include "platform/runtime/notification_center.h"

#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace voltaro {

// The main window's size limits and remembered geometry ("windowState.*" in the defaults store),
// and the landscape preference that follows the window's shape.
class WindowGeometryMemory {
public:
    static constexpr QSizeF minimumSize {480, 300};
    static constexpr QSizeF maximumSize {1920, 1200};
    static constexpr QSizeF defaultSize {1280, 800};
    static constexpr double kTitleBarAllowance = 40; // what a window manager's frame may add on top

    static inline const QString widthKey = QStringLiteral("windowState.width");
    static inline const QString heightKey = QStringLiteral("windowState.height");
    static inline const QString xKey = QStringLiteral("windowState.x");
    static inline const QString yKey = QStringLiteral("windowState.y");
    static inline const QString activeTabKey = QStringLiteral("windowState.activeTab");

    static bool withinLimits(QSizeF size);

    struct Restore {
        QRectF frame;
        // Whether the position is ours to set: false where the window system places windows.
        bool positioned = false;
    };
    // The frame the window opens with (the position of its frame, the size of its content): the
    // stored one when its size is within the limits (its position clamped onto an existing screen),
    // else the default size centred on the main screen, made smaller where the main screen is (a
    // 1366x768 laptop), room left for the title bar. Once shown, ScreenFit fits the real frame in.
    // `screens` are the available areas of the screens present, the main one first.
    Restore restore(const std::vector<QRectF>& screens, bool windowSystemAllowsPositioning);

    // A frame a position would put on no screen is moved onto the nearest one.
    static QRectF clampOntoScreens(const QRectF& frame, const std::vector<QRectF>& screens);

    // The window reports a new frame (content area, logical pixels).
    void geometryChanged(const QRectF& frame);

    // Records the selected tab under "windowState.activeTab" on each "switchTabBarIndex".
    void observeTabSwitches();

    std::optional<QSizeF> restoredWindowSize() const { return restoredWindowSize_; }

private:
    std::optional<QSizeF> restoredWindowSize_;
    std::optional<QSizeF> lastMeasuredWindowSize_;
    ObserverToken tabObserver_;
};

} // namespace voltaro
