/*
 * Draws a battery that works as a slider for the charge limit. Mouse, wheel, key and screen-reader
 * input goes to input_, which holds the range, the step and the drag. The limit is read back from
 * input_ for painting, and the mouse, wheel and key handlers end in changed(), which repaints,
 * notes the value shown and informs assistive technology. refreshValue() does the same for a value
 * that changed elsewhere. The battery's level text is independent of the limit, and setSocText()
 * repaints only its area.
 */
#include "ui/control/slider/charge_limit_slider.h"

#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace voltaro {

namespace {

// The text box inside the battery, as fractions of the track.
constexpr double kTextX = 0.25, kTextY = 0.29, kTextW = 0.29, kTextH = 0.38;
// Height of the thumb relative to the track. sizeHint() and paintEvent() both use it, so the
// widget has room for the thumb that is drawn.
constexpr double kThumbHeightFactor = 1.3;
// Room between the track's ends and the battery's outline for the focus ring.
constexpr qreal kRingRoom = 4;
// Steps taken by Page Up and Page Down.
constexpr int kPageSteps = 10;

// Presents the slider to assistive technology as a range with a value and two actions. Values are
// read from the slider's input() when asked for, so there is no copy to keep up to date, and
// changes use the same input calls as the keys.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(ChargeLimitSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider, QStringLiteral("Charge limit"))
    {
    }
    // The cast relies on sliderAccessibleFactory(), which checks the class name before it creates
    // this object.
    ChargeLimitSlider* slider() const { return static_cast<ChargeLimitSlider*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // QAccessibleWidget does not offer the value interface, so it is answered here; otherwise
        // a screen reader could not reach the value methods below. The base class still answers
        // for the action interface.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Charge limit");
        if (t == QAccessible::Value)
            return slider()->valueText();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->input().value(); }
    void setCurrentValue(const QVariant& value) override { slider()->input().jumpTo(value.toFloat()); }
    QVariant maximumValue() const override { return slider()->input().maximum; }
    QVariant minimumValue() const override { return slider()->input().minimum; }
    // Reports at least 1, the same floor keyPressEvent() applies for the page keys, so a step of
    // 0.5 is given as 1.
    QVariant minimumStepSize() const override { return std::max(1.0f, slider()->input().step); }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override
    {
        // Either action moves by one step, like an arrow key; other names have no effect.
        if (name == increaseAction())
            slider()->input().stepBy(1);
        else if (name == decreaseAction())
            slider()->input().stepBy(-1);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    using QAccessibleWidget::text;
};

QAccessibleInterface* sliderAccessibleFactory(const QString& className, QObject* object)
{
    // Returning null lets Qt go on to its other factories. The string is the meta-object's class
    // name with its namespace, so it has to change if the class is renamed or moved.
    if (className == QLatin1String("voltaro::ChargeLimitSlider") && object && object->isWidgetType())
        return new SliderAccessible(static_cast<ChargeLimitSlider*>(object));
    return nullptr;
}

QPainterPath batteryOutline(const QRectF& r)
{
    // A body with rounded corners and a small terminal cap on the right.
    const qreal cap = r.width() * 0.05;
    // A width of 200 is split into a cap of 10 and a body of 190.
    const QRectF body(r.left(), r.top(), r.width() - cap, r.height());
    QPainterPath path = roundedPath(body, r.height() * 0.18);
    // The cap starts 1 pixel inside the body, so the shapes overlap and simplified() can merge
    // them into one outline without an inner edge.
    path.addRoundedRect(
        QRectF(body.right() - 1, r.center().y() - r.height() * 0.18, cap + 1, r.height() * 0.36), cap * 0.4, cap * 0.4);
    return path.simplified();
}

} // namespace

ChargeLimitSlider::ChargeLimitSlider(QWidget* parent)
    : QWidget(parent)
{
    // The static initialiser runs once per process, so further sliders do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(sliderAccessibleFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Charge limit"));
    // Move events then arrive only while a button is held, and mouseMoveEvent() handles nothing
    // but drags.
    setMouseTracking(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ChargeLimitSlider::valueText() const
{
    // Cut off, not rounded: 79.9 reads "79%". Without a value callback the text is "0%".
    return QStringLiteral("%1%").arg(static_cast<long long>(std::trunc(input_.value ? input_.value() : 0)));
}

void ChargeLimitSlider::refreshValue()
{
    const float value = input_.value ? input_.value() : 0;
    // An unchanged value costs neither a repaint nor an accessibility event, so this can be called
    // freely.
    if (shownValue_ == value)
        return;
    changed();
}

void ChargeLimitSlider::setSocText(const QString& text)
{
    if (text == socText_)
        return;
    // The level changes about once a minute: only where the old and the new text are written is
    // drawn again (with the text's shadow a pixel below), not the whole battery and what lies
    // behind it. A wide text ("100%") may stand out of its box.
    const QRectF box = socTextBox();
    const QFontMetricsF metrics(socFont());
    // Both texts are measured against the same box: going from "100%" to "99%", the wider old text
    // has to be cleared as well.
    const QRectF written = box.united(metrics.boundingRect(box, Qt::AlignCenter, socText_))
                               .united(metrics.boundingRect(box, Qt::AlignCenter, text));
    socText_ = text;
    // The level drawn inside the battery, for a screen reader.
    setAccessibleDescription(text.isEmpty() ? QString() : QStringLiteral("Battery ") + text);
    update(written.toAlignedRect().adjusted(-1, -1, 1, 2));
}

QRectF ChargeLimitSlider::socTextBox() const
{
    const qreal w = track_.width();
    const qreal h = track_.height();
    const qreal top = (height() - h) / 2.0;
    // For a track of 200 x 100 the box starts 50 from the left and 29 below the track's top, and
    // measures 58 x 38. setSocText() and paintEvent() both use it, so the area refreshed is the
    // area written.
    return QRectF(w * kTextX, top + h * kTextY, w * kTextW, h * kTextH);
}

QFont ChargeLimitSlider::socFont() const
{
    const QRectF box = socTextBox();
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    // A box of 58 x 38 gives 0.28 * 38 * 1.6 = 17.02, so 17 pixels. The floor of 8 also keeps the
    // size positive while the track is still empty.
    font.setPixelSize(std::max(8, static_cast<int>(0.28 * std::min(box.width(), box.height()) * 1.6)));
    return font;
}

void ChargeLimitSlider::setTrackSize(QSize size)
{
    if (size == track_)
        return;
    // Stored before setFixedSize(), because sizeHint() computes from track_.
    track_ = size;
    // input_ gets the track's width with its mouse calls but not the height, so the height is kept
    // in step here.
    input_.trackHeight = size.height();
    updateGeometry();
    setFixedSize(sizeHint());
    update();
}

void ChargeLimitSlider::setDimmed(bool dimmed)
{
    if (dimmed != dimmed_) {
        dimmed_ = dimmed;
        update();
    }
}

void ChargeLimitSlider::setBaseWindowTint(bool grey)
{
    if (grey != grey_) {
        grey_ = grey;
        update();
    }
}

// A track 100 high needs 130. Fractions round up, 110.5 to 111, so the thumb's edge is not cut
// off.
QSize ChargeLimitSlider::sizeHint() const
{
    // Room for the thumb, which stands taller than the track.
    return QSize(track_.width(), static_cast<int>(std::ceil(track_.height() * kThumbHeightFactor)));
}

void ChargeLimitSlider::changed()
{
    update();
    // Noted before the event goes out, so a following refreshValue() finds the same value and
    // stays quiet.
    shownValue_ = input_.value ? input_.value() : 0;
    QAccessibleValueChangeEvent event(this, *shownValue_);
    QAccessible::updateAccessibility(&event);
}

void ChargeLimitSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so it applies to the fill, the text and the focus ring alike.
    if (dimmed_)
        p.setOpacity(0.6);
    const Palette& palette = Palette::current();
    const bool dark = Theme::shared().isDark();
    const qreal w = track_.width();
    const qreal h = track_.height();
    // The track is centred in the taller widget: a height of 130 and a track of 100 put its top at
    // 15.
    const QRectF track(0, (height() - h) / 2.0, w, h);
    const double f = input_.value ? input_.fraction() : 0;

    // The outlines depend on the track's rectangle alone, so they are cached; repaints for a new
    // value, colour or text reuse them.
    if (outlines_.body.isEmpty() || outlines_.track != track) {
        outlines_.track = track;
        // The battery stands a little inside the track's ends, where the focus ring goes: the
        // track fills the widget's width, so a ring outside it would be cut off.
        const QRectF body = track.adjusted(kRingRoom, 2, -kRingRoom, -2);
        // Three outlines grown by 2, 4 and 6 pixels on every side, with glow[0] closest to the
        // body.
        for (int i = 1; i <= 3; ++i)
            outlines_.glow[i - 1] = batteryOutline(body.adjusted(-2.0 * i, -2.0 * i, 2.0 * i, 2.0 * i));
        outlines_.body = batteryOutline(body);
    }

    // Glow behind the battery.
    const QColor glow = grey_ ? withOpacity(palette.gray, 0.5) : withOpacity(palette.cyan, 0.3);
    // The largest shape goes first, so the smaller ones are painted over it.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(glow, 0.05 * i));
        p.drawPath(outlines_.glow[i - 1]);
    }

    const QPainterPath& outline = outlines_.body;
    p.save();
    // Confines the fills and the thumb to the battery's shape. The restore() further down lifts
    // the clip before the outline is stroked, which would otherwise lose the outer half of its
    // line.
    p.setClipPath(outline);
    p.fillRect(track, withOpacity(palette.red, dark ? 0.75 : 0.85));
    // Green covers the red from the left up to the limit: a fraction of 0.8 on a track 200 wide
    // fills 160. The lower bound of 0 prevents a negative width.
    p.fillRect(QRectF(track.left(), track.top(), std::max(0.0, f * w), h), palette.green);
    // The thumb shows only inside the battery.
    const QRectF thumb(f * w - h * input_.thumbWidthFactor / 2, height() / 2.0 - h * kThumbHeightFactor / 2,
        h * input_.thumbWidthFactor, h * kThumbHeightFactor);
    p.setBrush(dark ? QColor(20, 20, 22) : QColor(255, 255, 255));
    p.setPen(QPen(withOpacity(dark ? QColor(255, 255, 255) : QColor(0, 0, 0), 0.25), 1.5));
    // The thumb is drawn narrower than its rectangle by 0.06 of the track's height on both sides;
    // greenEnd below uses the same inset to find its visible left edge.
    p.drawRoundedRect(thumb.adjusted(h * 0.06, 0, -h * 0.06, 0), h * 0.05, h * 0.05);
    p.restore();
    p.setPen(QPen(withOpacity(palette.label, 0.6), std::max(2.0, h * 0.02)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);

    if (!socText_.isEmpty()) {
        const QRectF box = socTextBox();
        p.setFont(socFont());
        // The shadow goes down first, one pixel lower, and the text is painted over it.
        p.setPen(withOpacity(QColor(0, 0, 0), dark ? 0.1 : 0.3));
        p.drawText(box.translated(0, 1), Qt::AlignCenter, socText_);
        // Black reads on the green fill in both schemes and on the light scheme's red; the dark
        // scheme's red and thumb are too dark for it, so the text turns white where they lie.
        const qreal greenEnd = thumb.left() + h * 0.06;
        p.save();
        // In the light scheme this clip spans the whole widget and one black pass is enough. In
        // the dark scheme the two passes meet at greenEnd, so a digit lying across the edge is
        // black on its left part and white on its right.
        p.setClipRect(QRectF(0, 0, dark ? greenEnd : width(), height()));
        p.setPen(QColor(0, 0, 0));
        p.drawText(box, Qt::AlignCenter, socText_);
        p.restore();
        if (dark) {
            p.save();
            p.setClipRect(QRectF(greenEnd, 0, width() - greenEnd, height()));
            p.setPen(QColor(255, 255, 255));
            p.drawText(box, Qt::AlignCenter, socText_);
            p.restore();
        }
    }
    // Drawn last, so it lies on top. It reaches 3 pixels above and below the track but only to the
    // widget's sides, which is why the battery is inset there.
    if (hasFocus())
        paintFocusRing(p, QRectF(0, track.top() - 3, width(), h + 6), h * 0.2);
}

void ChargeLimitSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press that input_ turns down changes nothing on screen, yet the event is still accepted,
    // so the click does not pass to the parent.
    if (input_.press(event->position().x(), track_.width()))
        changed();
    event->accept();
}

void ChargeLimitSlider::mouseMoveEvent(QMouseEvent* event)
{
    // input_ decides whether a drag is on, not the mouse button, so moves after a cancelled drag
    // can be ignored while the button is still down.
    if (input_.isDragging()) {
        input_.move(event->position().x(), track_.width());
        changed();
    }
}

void ChargeLimitSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && input_.isDragging()) {
        input_.release(event->position().x(), track_.width());
        changed();
    }
}

void ChargeLimitSlider::wheelEvent(QWheelEvent* event)
{
    // Touchpads report pixels (eight to a step); a wheel notch of 120 eighths of a degree is one step.
    const QPoint pixels = event->pixelDelta();
    // A full notch gives 120 / 120 * 8 = 8, the same as eight touchpad pixels; half a notch on a
    // finer wheel gives 4.
    const double delta = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * 8.0;
    input_.scroll(delta);
    changed();
    event->accept();
}

void ChargeLimitSlider::keyPressEvent(QKeyEvent* event)
{
    // Combinations with Alt, Ctrl or Meta are left for shortcuts. Shift is not in the mask, so
    // Shift with an arrow still moves the slider.
    if (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    const float step = std::max(1.0f, input_.step);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        input_.stepBy(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        input_.stepBy(1);
        break;
    case Qt::Key_PageUp:
        // With a step of 1, a limit of 60 asks for 70; with a step of 5 it asks for 110, which is
        // left to jumpTo() to handle.
        input_.jumpTo(input_.value() + kPageSteps * step);
        break;
    case Qt::Key_PageDown:
        input_.jumpTo(input_.value() - kPageSteps * step);
        break;
    case Qt::Key_Home:
        input_.jumpTo(input_.minimum);
        break;
    case Qt::Key_End:
        input_.jumpTo(input_.maximum);
        break;
    case Qt::Key_Escape:
        // Escape belongs to the slider only during a drag. Otherwise it goes to the base class, so
        // a surrounding popup or dialog can still react to it.
        if (!input_.isDragging()) {
            QWidget::keyPressEvent(event);
            return;
        }
        input_.cancel();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Reached only for keys the slider has used; the other paths return earlier and leave the
    // event to the base class.
    changed();
    event->accept();
}

void ChargeLimitSlider::focusOutEvent(QFocusEvent* event)
{
    // Another window or a popup took the pointer away mid-drag.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        input_.cancel();
    QWidget::focusOutEvent(event);
    // paintEvent() draws the ring according to hasFocus(), so losing the focus needs a repaint.
    update();
}

void ChargeLimitSlider::hideEvent(QHideEvent* event)
{
    // A hidden widget cannot count on the button's release, so a drag is ended here.
    input_.cancel();
    QWidget::hideEvent(event);
}

bool ChargeLimitSlider::event(QEvent* event)
{
    // In both cases the release may go elsewhere. One interruption can also reach focusOutEvent()
    // or hideEvent(), so cancel() has to cope with repeated calls and with no drag under way.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate)
        input_.cancel();
    return QWidget::event(event);
}

} // namespace voltaro
