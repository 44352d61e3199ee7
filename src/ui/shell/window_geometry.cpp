/*
 * Remembers the main window's size and position between runs and works out the frame to open with.
 * restore() reads the stored values, checks the size and moves the frame onto a present screen;
 * geometryChanged() writes them back when the size changes to one within the limits. Both use the
 * restored size, so that the first report of it is not taken for the user reshaping the window. A
 * separate observer stores the selected tab.
 */
#include "ui/shell/window_geometry.h"

#include "common/app_preferences.h"
#include "common/notification_names.h"
#include "platform/runtime/console.h"
#include "platform/storage/user_defaults.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

bool WindowGeometryMemory::withinLimits(QSizeF size)
{
    // Both ends count as inside: 480x300 and 1920x1200 pass. NaN and infinity are refused.
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= minimumSize.width()
        && size.width() <= maximumSize.width() && size.height() >= minimumSize.height()
        && size.height() <= maximumSize.height();
}

QRectF WindowGeometryMemory::clampOntoScreens(const QRectF& frame, const std::vector<QRectF>& screens)
{
    // Nothing to clamp onto, and `screens.front()` below needs at least one entry.
    if (screens.empty())
        return frame;
    // Still reachable: the top strip, where the title bar is, shows on some screen.
    const QRectF grip(frame.left(), frame.top(), frame.width(), std::min(32.0, frame.height()));
    for (const QRectF& screen : screens) {
        const QRectF seen = grip.intersected(screen);
        // At least 64 by 8 pixels of the strip must show. On a screen 1920 wide, a wide frame at x
        // = 1900 shows 20 pixels and is moved; at x = 1800 it shows 120 and stays.
        if (seen.width() >= 64 && seen.height() >= 8)
            return frame;
    }
    // Onto the screen nearest to the frame's centre, kept inside it.
    const QPointF centre = frame.center();
    const QRectF* best = &screens.front();
    double bestDistance = INFINITY;
    for (const QRectF& screen : screens) {
        // The gap on each axis is 0 while the centre lies within the screen's span, else the
        // distance to the nearer edge: x = 2000 against a screen from 0 to 1920 gives 80. Squares
        // are enough, as only their order matters.
        const double dx = std::max({screen.left() - centre.x(), 0.0, centre.x() - screen.right()});
        const double dy = std::max({screen.top() - centre.y(), 0.0, centre.y() - screen.bottom()});
        const double d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = &screen;
        }
    }
    QRectF moved = frame;
    // std::clamp needs its upper bound not to be below the lower one; the inner max ensures that
    // for a frame larger than the screen, which then starts at the left edge. A 1280 wide frame at
    // x = 1900 on a 1920 wide screen moves to 640.
    moved.moveLeft(std::clamp(frame.left(), best->left(), std::max(best->left(), best->right() - frame.width())));
    moved.moveTop(std::clamp(frame.top(), best->top(), std::max(best->top(), best->bottom() - frame.height())));
    return moved;
}

WindowGeometryMemory::Restore WindowGeometryMemory::restore(
    const std::vector<QRectF>& screens, bool windowSystemAllowsPositioning)
{
    auto& defaults = UserDefaults::standard();
    const QSizeF stored(defaults.doubleForKey(widthKey), defaults.doubleForKey(heightKey));
    Restore r;
    if (withinLimits(stored)) {
        r.frame = QRectF(QPointF(defaults.doubleForKey(xKey), defaults.doubleForKey(yKey)), stored);
        r.frame = clampOntoScreens(r.frame, screens);
        restoredWindowSize_ = stored;
    } else {
        // On a 1366x768 area the 1280x800 default becomes 1280x728, which with the title bar
        // allowance fills the 768, and the frame opens at (43, 0). The minimum size wins over a
        // screen that is smaller still.
        QSizeF size = defaultSize;
        if (!screens.empty())
            size = size.boundedTo(screens.front().size() - QSizeF(0, kTitleBarAllowance)).expandedTo(minimumSize);
        // The position is the frame's: the window with its title bar is centred, inside the area.
        const QSizeF framed = size + QSizeF(0, kTitleBarAllowance);
        const QRectF area = screens.empty() ? QRectF(QPointF(0, 0), framed) : screens.front();
        r.frame = QRectF(area.center().x() - size.width() / 2,
            std::max(area.top(), area.center().y() - framed.height() / 2), size.width(), size.height());
    }
    r.positioned = windowSystemAllowsPositioning;
    return r;
}

void WindowGeometryMemory::geometryChanged(const QRectF& frame)
{
    const QSizeF size = frame.size();
    if (lastMeasuredWindowSize_ == size)
        return;
    // Recorded before the limits are checked, so a refused size that is reported again returns at
    // once and does not reach the store.
    lastMeasuredWindowSize_ = size;
    if (!withinLimits(size))
        return;
    auto& defaults = UserDefaults::standard();
    defaults.set(widthKey, frame.width());
    defaults.set(heightKey, frame.height());
    defaults.set(xKey, frame.x());
    defaults.set(yKey, frame.y());
    if (restoredWindowSize_ == size) {
        // The window just opened at its remembered size: not a change of shape.
        restoredWindowSize_.reset();
        return;
    }
    // A square window counts as portrait. The preference is written only when it differs from the
    // current one.
    const bool landscape = size.width() > size.height();
    auto& preferences = AppPreferencesManager::shared();
    if (landscape != preferences.preferences.get().landscapeModeEnabled)
        preferences.setLandscapeMode(landscape, false);
}

void WindowGeometryMemory::observeTabSwitches()
{
    // The handler captures nothing, so it does not depend on this object's members.
    tabObserver_
        = NotificationCenter::shared().addObserver(Notifications::switchTabBarIndex, [](const Notification& n) {
              const auto index = n.userInfo.get<std::int64_t>(NotificationKeys::index);
              // A notification without an index leaves the stored tab as it was.
              if (!index)
                  return;
              consoleLine(QStringLiteral("Window: Received switchTabBarIndex notification with index: %1").arg(*index));
              UserDefaults::standard().set(activeTabKey, static_cast<long long>(*index));
          });
}

} // namespace voltaro
