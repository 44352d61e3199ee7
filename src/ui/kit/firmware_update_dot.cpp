/*
 * Draws a small outlined dot over a corner of another widget while a version is pending. The
 * subscription turns each published value into visibility; only whether a version exists matters,
 * not its number. The icon's resize events come through an event filter and make the dot place
 * itself again.
 */
#include "ui/kit/firmware_update_dot.h"

#include "ui/kit/palette.h"

#include <QEvent>
#include <QPainter>

namespace voltaro {

namespace {
constexpr double kDiameter = 11;
constexpr double kInset = 6;
constexpr double kStroke = 1.5;
} // namespace

FirmwareUpdateDot::FirmwareUpdateDot(
    QWidget* icon, Published<std::optional<int>>& pendingVersion, bool show, const QString& accessibleLabel)
    : QWidget(icon)
    , show_(show)
{
    // Clicks on the dot go through to the icon beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(accessibleLabel);
    icon->installEventFilter(this);
    place();
    subscription_ = pendingVersion.subscribe([this](const std::optional<int>& version) {
        pending_ = version.has_value();
        setVisible(show_ && pending_);
        update();
    });
}

QRectF FirmwareUpdateDot::dotRect(QSizeF iconSize)
{
    // For a 60 by 60 icon this is x 43, y 6, 11 across.
    return {iconSize.width() - kDiameter - kInset, kInset, kDiameter, kDiameter};
}

bool FirmwareUpdateDot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void FirmwareUpdateDot::place()
{
    // Just the dot and its outline, so that the icon beneath keeps its own clicks and paint.
    const QRectF dot = dotRect(parentWidget()->size());
    setGeometry(dot.adjusted(-kStroke, -kStroke, kStroke, kStroke).toAlignedRect());
    raise();
}

void FirmwareUpdateDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = Palette::current();
    // The circle is computed in the icon's coordinates, so the dot's own position is taken off.
    const QRectF dot = dotRect(parentWidget()->size()).translated(-pos());
    p.setPen(QPen(palette.background, kStroke));
    p.setBrush(palette.red);
    p.drawEllipse(dot);
}

} // namespace voltaro
