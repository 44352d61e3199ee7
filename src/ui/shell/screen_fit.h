#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace voltaro {

// Keeps a top-level window inside its screen's available area with the window manager's frame
// (title bar, borders) included. That frame is known only once the window manager has framed the
// mapped window, so the window is fitted as it shows and as it is resized, and on each move until
// it has been seen framed or within a while of showing or of being resized: the window manager's
// own placement lands in that time, and after a resize it may move the window again (a sheet that
// grows as its content comes in is answered with the old size, the new one and a move of its own).
// A move after that is the user's, and stays where the user put it.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    enum class Resizes {
        fitted, // a sheet: a size its opener asks for later is bounded too
        kept, // the main window: a size set while it shows is the user's (or a test's)
    };
    // Lives as long as `window`.
    explicit ScreenFit(QWidget* window, Resizes resizes = Resizes::fitted);

    // The frame the window manager puts around `window`: none while it is not framed (yet).
    static QMargins frameMargins(const QWidget* window);

    // The frame rectangle a window framed by `margins`, now at `frame`, takes to lie inside `area`:
    // its content no smaller than `minimum` and no larger than the area leaves (a smallest size
    // never holds a window off the screen: what does not fit scrolls), then moved in.
    static QRect fitted(const QRect& frame, const QMargins& margins, const QRect& area, const QSize& minimum);

    // Gives `window` the size `size`, keeping its top-left corner, as far as its screen's free area
    // has room for it with its frame; moved in where it would leave the area.
    static void resizeInside(QWidget* window, const QSize& size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitLater();
    void fit();

    QWidget* window_;
    Resizes resizes_;
    // How long after a show or a resize a move is still the window manager's placement: it answers
    // within milliseconds, a loaded machine within a second or so; no one drags a window that soon.
    static constexpr qint64 kPlacingMs = 2000;

    bool framed_ = false;
    QElapsedTimer placing_; // since the last show or resize
    bool queued_ = false;
};

} // namespace voltaro
