/*
 * Builds labels and icons that remember their colour as a palette role, and provides the dimmed
 * backdrop widget that popups derive from. label(), icon() and setColor() find the role with
 * roleOf() and leave it on the QLabel as a dynamic property. When the scheme changes,
 * ThemeFollower reads these properties and turns the roles back into colours with colorOf().
 * DimmedPopup places its card frame in resizeEvent(), and mousePressEvent() relies on that
 * position to tell backdrop from card.
 */
#include "ui/control/popups/popup_widgets.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/popup_card_frame.h"
#include "ui/kit/theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace voltaro {

namespace PopupWidgets {

namespace {

// Dynamic property names. Only icon() sets kIcon, so a value there tells ThemeFollower to redraw a
// pixmap instead of changing the text colour.
const char* const kRole = "voltaroColorRole";
const char* const kIcon = "voltaroIconName";

const char* const kNamed[] = {"blue", "red", "green", "orange", "purple", "indigo", "yellow", "cyan", "pink", "gray"};

// The palette entry `color` is, in the scheme shown now; empty for a colour of no entry.
QString roleOf(const QColor& color)
{
    // Compared by value with the scheme shown at this moment, so callers should pass colours taken
    // from the current palette. The first match wins, with label and secondaryLabel tried before
    // the named colours.
    const Palette& p = Palette::current();
    if (color == p.label)
        return QStringLiteral("label");
    if (color == p.secondaryLabel)
        return QStringLiteral("secondaryLabel");
    for (const char* name : kNamed)
        if (color == p.named(QLatin1String(name)))
            return QLatin1String(name);
    // ThemeFollower skips a label with an empty role, so such a colour stays as it was set.
    return {};
}

QColor colorOf(const QString& role)
{
    const Palette& p = Palette::current();
    if (role == QLatin1String("label"))
        return p.label;
    if (role == QLatin1String("secondaryLabel"))
        return p.secondaryLabel;
    return p.named(role);
}

// Lives under the root and re-colours it on every change of scheme.
class ThemeFollower : public QObject {
public:
    explicit ThemeFollower(QWidget* root)
        : QObject(root)
        , root_(root)
    {
        subscription_ = Theme::shared().resolved.subscribe([this](const ColorScheme&) { apply(); });
    }

private:
    void apply()
    {
        // The search runs at every change and covers all descendants, so labels added after
        // followTheme() are recoloured too.
        for (QLabel* l : root_->findChildren<QLabel*>()) {
            const QString role = l->property(kRole).toString();
            if (role.isEmpty())
                continue;
            const QColor color = colorOf(role);
            const QString iconName = l->property(kIcon).toString();
            if (!iconName.isEmpty()) {
                l->setPixmap(IconRegistry::pixmap(iconName, l->size(), color, l->devicePixelRatioF()));
            } else {
                QPalette p = l->palette();
                p.setColor(QPalette::WindowText, color);
                l->setPalette(p);
            }
        }
    }

    QWidget* root_;
    Subscription subscription_;
};

} // namespace

void followTheme(QWidget* root)
{
    // The follower is a child of root, and Qt deletes it together with root.
    new ThemeFollower(root);
}

void setColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    // The role has to change with the palette: with the old one left in place, the next change of
    // scheme would bring back the former colour.
    label->setProperty(kRole, roleOf(color));
}

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent, bool wrap)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(wrap);
    l->setProperty(kRole, roleOf(color));
    return l;
}

QLabel* icon(const QString& name, int pixelSize, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(parent);
    // Without a parent the pixmap is drawn for a ratio of 1; a later recolouring uses the label's
    // own ratio.
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    l->setPixmap(IconRegistry::pixmap(name, QSize(pixelSize, pixelSize), color, ratio));
    l->setFixedSize(pixelSize, pixelSize);
    l->setAlignment(Qt::AlignCenter);
    l->setAccessibleName({}); // decoration only
    l->setProperty(kRole, roleOf(color));
    l->setProperty(kIcon, name);
    return l;
}

} // namespace PopupWidgets

DimmedPopup::DimmedPopup(
    QWidget* content, std::function<void()> close, double dimOpacity, int maxWidth, QWidget* parent)
    : QWidget(parent)
    , frame_(new PopupCardFrame(content, maxWidth, PopupCardFrame::windowMargin, 280, this))
    , close_(std::move(close))
    , dimOpacity_(dimOpacity)
{
    // No Tab stop of its own: the focus starts on its first control (see FocusNavigation).
    // Clicks on the frame outside the card reach the backdrop.
    frame_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // A reader hears a dialog by its title (the content's name, unless the caller names it).
    setAccessibleName(content->accessibleName());
    AccessibleControl::make(this, AccessibleControl::Kind::dialog, {});
}

QRect DimmedPopup::cardRect() const
{
    // The frame reports its card in its own coordinates. Shifting by the frame's position gives
    // this widget's coordinates, in which mouse positions arrive.
    return frame_->cardRect().translated(frame_->pos());
}

void DimmedPopup::setMaximumCardHeight(int height)
{
    maxCardHeight_ = height;
    // The widget's size has not changed, so Qt would send no event by itself. The handler ignores
    // its argument, which makes null acceptable.
    resizeEvent(nullptr);
}

void DimmedPopup::resizeEvent(QResizeEvent*)
{
    QRect area = rect();
    // Over the limit, the frame is cut to h and centred vertically. With a margin of 20, a limit
    // of 400 in a popup 700 high gives h = 420 and a top edge at 140.
    if (maxCardHeight_ && area.height() > *maxCardHeight_ + PopupCardFrame::windowMargin) {
        const int h = *maxCardHeight_ + PopupCardFrame::windowMargin; // the frame keeps its margin free
        area = QRect(0, (height() - h) / 2, width(), h);
    }
    frame_->setGeometry(area);
}

void DimmedPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The default opacity of 0.3 gives an alpha of int(76.5), which is 76.
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * dimOpacity_)));
}

void DimmedPopup::mousePressEvent(QMouseEvent* event)
{
    // An empty close_ is allowed; the click on the backdrop then has no effect.
    if (!cardRect().contains(event->position().toPoint()) && close_)
        close_();
    // Accepted wherever it lands, as an ignored press would travel on to the parent widget behind
    // the popup.
    event->accept();
}

} // namespace voltaro
