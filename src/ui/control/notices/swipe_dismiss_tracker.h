#pragma once

namespace voltaro {

// The horizontal drag of a dismissible notice: it follows the pointer once the drag passes 10 px,
// fades to 0.6 at 80 px, and a release beyond 80 px flies it out; otherwise it springs back.
class SwipeDismissTracker {
public:
    static constexpr double minimumDistance = 10.0;
    static constexpr double dismissDistance = 80.0;
    static constexpr double flyOutDistance = 300.0;
    static constexpr double flyOutDuration = 0.2;

    double translation() const { return translation_; }
    bool isDismissing() const { return dismissing_; }
    bool isDragging() const { return dragging_; }
    double opacity() const;

    // The pointer moved by (dx, dy) from where it was pressed; false while the move is still
    // below the drag threshold (no drag yet).
    bool move(double dx, double dy);
    // The pointer was let go at horizontal distance dx; true when the notice is dismissed.
    bool release(double dx);
    // The notice goes at once (the keyboard's Delete); false when already going.
    bool dismiss(double direction = 1.0);

private:
    double translation_ = 0.0;
    bool dismissing_ = false;
    bool dragging_ = false;
};

} // namespace voltaro
