#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace voltaro {

// Keeps a top-level window inside its screen's available area with the window manager's frame
// (title bar, borders) included. That frame is known only once the window manager has framed the
// mapped window, so the window is fitted as it shows and as it is resized, and on each move until
// it has been seen framed: the window manager's own placement lands in that time. A move after that
// is the user's, and stays where the user put it.
class ScreenFit : public QObject {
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
    // its content no larger than the area leaves (nor smaller than `minimum`), then moved in.
    static QRect fitted(const QRect& frame, const QMargins& margins, const QRect& area, const QSize& minimum);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitLater();
    void fit();

    QWidget* window_;
    Resizes resizes_;
    bool framed_ = false;
    bool queued_ = false;
};

} // namespace voltaro
