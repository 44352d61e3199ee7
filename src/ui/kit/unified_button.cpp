/*
 * Sizes, fits and paints a button whose look is drawn entirely by hand. One table of measures per
 * size feeds the size hints, the title fitting and the painting, so a number changed there moves
 * all of them together. When painting, the largest title size that wraps to two lines at the
 * present width is found first, and the text is then laid out again to get the lines to draw.
 * Pressing stays with QAbstractButton: the painting reads its down and enabled states, and the key
 * handler adds Return and Enter through click().
 */
#include "ui/kit/unified_button.h"

#include "ui/kit/disabled_focus.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/painting.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace voltaro {

namespace {

constexpr int kIconGap = 12;

// Pixel sizes, not points, so that the title keeps its proportion to the pixel heights of the
// dimensions table whatever the font DPI.
QFont titleFont(const QFont& base, int size)
{
    QFont f = base;
    f.setPixelSize(size);
    f.setWeight(QFont::DemiBold);
    return f;
}

// Lines of `text` wrapped to `width` in `font`; more than `maxLines` means it does not fit.
int lineCount(const QString& text, const QFont& font, qreal width)
{
    // Uses the same word wrap as paintEvent(), so that the measuring and the drawing break lines
    // by the same rule.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // A 130 px word in a 100 px line counts as 3 lines, over the two that fittedTitleSize()
        // accepts, so a smaller size is tried. The half pixel absorbs rounding in the measured
        // width.
        if (line.naturalTextWidth() > width + 0.5)
            lines += 2; // a single word wider than the line cannot be shown whole
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

// The values follow the field order of Dimensions: icon, title, inset, height, radius. The height
// is the body's alone; callers add kShadowRoom for the widget.
UnifiedButton::Dimensions UnifiedButton::dimensions(Size size)
{
    switch (size) {
    case Size::small:
        return {14, 14, 16, 41, 10};
    case Size::medium:
        return {18, 16, 24, 51, 14};
    case Size::large:
        return {22, 18, 32, 62, 18};
    }
    // Reached only by a value outside the enumerators, which then gets the medium measures.
    return {18, 16, 24, 51, 14};
}

UnifiedButton::UnifiedButton(QString title, QString icon, QColor color, Style style, Size size, QWidget* parent)
    : QAbstractButton(parent)
    , icon_(std::move(icon))
    , color_(std::move(color))
    , style_(style)
    , size_(size)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    DisabledFocus::follow(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Medium gives 51 + 8 = 59 px. The height does not depend on the title, which is why a long
    // one has to shrink or be cut instead of making the button grow.
    setFixedHeight(dimensions(size_).height + kShadowRoom);
    if (style_ == Style::destructive)
        KeyboardActions::markDestructive(this);
}

// The destructive style paints the palette's red, so a colour set here does not show on it.
void UnifiedButton::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void UnifiedButton::keyPressEvent(QKeyEvent* event)
{
    // A plain button takes only Space; on the desktop Return presses the focused button too. A held
    // key presses it once.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that one is masked out. With Ctrl, Shift
    // or Alt held, the key goes on to the base class. A repeat is accepted without a click, which
    // keeps it from travelling on to the parent.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Wide enough for the title on one line at full size; wrapping and shrinking start only when the
// layout gives less.
QSize UnifiedButton::sizeHint() const
{
    const Dimensions d = dimensions(size_);
    const QFontMetrics fm(titleFont(font(), d.titleFont));
    int w = fm.horizontalAdvance(text()) + 2 * d.horizontalInset;
    if (!icon_.isEmpty())
        w += d.iconFont + kIconGap;
    return {w, d.height + kShadowRoom};
}

// Independent of the title, so a long text cannot force a layout wide: medium asks for 2 * 24 + 40
// = 88 px.
QSize UnifiedButton::minimumSizeHint() const
{
    const Dimensions d = dimensions(size_);
    return {2 * d.horizontalInset + 40, d.height + kShadowRoom};
}

int UnifiedButton::fittedTitleSize() const
{
    const Dimensions d = dimensions(size_);
    qreal available = width() - 2 * d.horizontalInset;
    if (!icon_.isEmpty())
        available -= d.iconFont + kIconGap;
    // Rounded up, so the size does not fall under three quarters: 18 gives 13.5 and so 14, 14
    // gives 10.5 and so 11.
    const int smallest = static_cast<int>(std::ceil(d.titleFont * 0.75));
    for (int s = d.titleFont; s > smallest; --s)
        if (lineCount(text(), titleFont(font(), s), available) <= 2)
            return s;
    // The smallest size is returned unmeasured, as it is used whether or not the text fits;
    // paintEvent() then elides what is left over.
    return smallest;
}

void UnifiedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette& palette = Palette::current();
    const Dimensions d = dimensions(size_);
    const bool pressed = isDown();
    const qreal po = pressed ? 0.8 : 1.0;
    const QColor base
        = style_ == Style::destructive ? palette.red : (color_.isValid() ? SchemeColors::follow(color_) : palette.blue);

    // The body ends kShadowRoom above the widget's lower edge, leaving that strip to the glow.
    QRectF body(0, 0, width(), d.height);
    if (pressed) {
        // Shrinks to 0.95 about its centre.
        const QPointF c = body.center();
        // 0.475 is half of 0.95: a body of 200 px becomes 190 px wide and starts 5 px further in,
        // so the centre stays put.
        body = QRectF(
            c.x() - body.width() * 0.475, c.y() - body.height() * 0.475, body.width() * 0.95, body.height() * 0.95);
    }
    const bool filled = style_ == Style::primary || style_ == Style::destructive;
    // Disabled, a button loses its colour (a faded accent still reads as "go") and keeps readable
    // grey text.
    const bool enabled = isEnabled();
    if (filled && enabled) {
        // Painted before the fill, which covers the part of the glow that lies under the body.
        paintSoftShadow(p, body.adjusted(4, 4, -4, -2), d.cornerRadius, withOpacity(base, 0.4), 8, QPointF(0, 4));
        QLinearGradient g(body.topLeft(), body.bottomRight());
        g.setColorAt(0, withOpacity(base, po));
        g.setColorAt(1, withOpacity(base, 0.8 * po));
        p.fillPath(roundedPath(body, d.cornerRadius), g);
    } else if (filled) {
        p.fillPath(roundedPath(body, d.cornerRadius), palette.gray4);
    }
    // The 2 px pen is centred on its path, so the path is inset by 1 to keep the whole stroke
    // inside the body.
    if (style_ == Style::secondary)
        p.strokePath(roundedPath(body.adjusted(1, 1, -1, -1), d.cornerRadius), QPen(enabled ? base : palette.gray4, 2));

    // Text on a filled button must stay readable: white where it reads at 4.5:1, else near black.
    QColor fg = filled ? textColorOn(base) : base;
    if (!filled && pressed)
        fg = withOpacity(fg, 0.7);
    // Comes last so that it overrides both the filled and the pressed colour.
    if (!enabled)
        fg = palette.secondaryLabel;

    const int titleSize = fittedTitleSize();
    const QFont tf = titleFont(font(), titleSize);
    qreal textWidth = body.width() - 2 * d.horizontalInset;
    if (!icon_.isEmpty())
        textWidth -= d.iconFont + kIconGap;
    const QFontMetricsF fm(tf);
    // Up to two lines; what still does not fit is cut with an ellipsis.
    QStringList lines;
    {
        QTextLayout layout(text(), tf);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textWidth);
            if (lines.size() == 1) {
                // The second line takes all the text from its start to the end, not just what
                // wrapped onto it. Only so does the ellipsis appear when there would have been a
                // third line.
                lines << fm.elidedText(text().mid(line.textStart()).trimmed(), Qt::ElideRight, textWidth);
                break;
            }
            lines << text().mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    qreal blockWidth = 0;
    for (const QString& l : lines)
        blockWidth = std::max(blockWidth, fm.horizontalAdvance(l));
    // Icon and text are centred as one group, by the widest line drawn and not by the width
    // available.
    const qreal contentWidth = blockWidth + (icon_.isEmpty() ? 0 : d.iconFont + kIconGap);
    qreal x = body.center().x() - contentWidth / 2.0;
    if (!icon_.isEmpty()) {
        // Tinted with the text colour, so the icon follows the disabled and pressed looks too.
        const QPixmap pm = IconRegistry::pixmap(icon_, QSize(d.iconFont, d.iconFont), fg, devicePixelRatioF());
        p.drawPixmap(QPointF(x, body.center().y() - d.iconFont / 2.0), pm);
        x += d.iconFont + kIconGap;
    }
    p.setFont(tf);
    p.setPen(fg);
    const qreal lineHeight = fm.height();
    // Centres the block of lines: two lines of 20 px start 20 px above the middle of the body.
    qreal y = body.center().y() - lineHeight * lines.size() / 2.0;
    for (const QString& l : lines) {
        p.drawText(QRectF(x, y, blockWidth, lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, l);
        y += lineHeight;
    }
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(p, body.adjusted(-1, -1, 1, 1), d.cornerRadius + 1);
}

} // namespace voltaro
