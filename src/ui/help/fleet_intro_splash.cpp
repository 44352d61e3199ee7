/*
 * Builds and paints the fleet introduction: a scrolling column of text above two buttons that stay
 * outside the scroll area. The constructor creates all widgets and connects the buttons and scroll
 * keys. Clicks and Escape end in getStarted() or maybeLater(), which share the answered_ flag, so
 * the first answer wins and later ones are ignored. Storing the answer and calling the presenter
 * is left to the functions in the FleetIntroSplash namespace.
 */
#include "ui/help/fleet_intro_splash.h"

#include "platform/storage/user_defaults.h"
#include "ui/help/fleet_intro_splash_model.h"
#include "ui/help/help_widget_parts.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// A column at most 500 px wide, centred, with 28 px on either side.
QWidget* centredColumn(QWidget* content, QWidget* parent)
{
    // The stretches of 1, 100 and 1 give the content nearly all the width until its maximum stops
    // it. In a holder 800 px wide, 744 px remain inside the margins; the content takes 500 and
    // about 122 px are left on each side.
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(28, 0, 28, 0);
    row->addStretch(1);
    content->setParent(holder);
    content->setMaximumWidth(500);
    row->addWidget(content, 100);
    row->addStretch(1);
    return holder;
}

class FeatureCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so a repaint picks up a changed palette.
        p.setBrush(Palette::current().secondaryBackground);
        p.drawPath(roundedPath(QRectF(rect()), 14));
    }
};

class BetaBadge : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Palette::current().blue, 1));
        // Half a pixel of inset puts the 1 px line wholly inside the widget, where its outer half
        // would otherwise be cut off. A radius of half the height rounds the ends fully.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // QLabel opens its own painter on this widget, and Qt allows just one active painter per
        // device, so this one has to end first.
        p.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

FleetIntroSplashView::FleetIntroSplashView(
    std::function<void()> onGetStarted, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
    , onGetStarted_(std::move(onGetStarted))
    , onDismiss_(std::move(onDismiss))
{
    const Palette& pal = Palette::current();
    setObjectName(QStringLiteral("fleetIntroSplash"));
    setAccessibleName(QStringLiteral("Voltaro Fleet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 24);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    // Only text inside, read by a reader as text: the area is no Tab stop (a reader would hear a
    // focused filler); the arrow and page keys scroll it from the buttons below (see the end).
    scroll->setAccessibleName(QStringLiteral("Voltaro Fleet introduction"));
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the area fills its background, which lets the colour from
    // paintEvent() show through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* upper = new QWidget();
    auto* stack = new QVBoxLayout(upper);
    stack->setContentsMargins(0, 48, 0, 16);
    stack->setSpacing(12);

    auto* cloud = new QLabel(upper);
    cloud->setPixmap(IconRegistry::gradientPixmap(
        QStringLiteral("icloud.fill"), QSize(72, 72), {pal.blue, pal.purple}, devicePixelRatioF()));
    cloud->setAlignment(Qt::AlignCenter);
    stack->addWidget(cloud);
    auto* title = helpLabel(QStringLiteral("Voltaro Fleet"), 34, QFont::Bold, pal.label, upper);
    AccessibleControl::makeHeading(title);
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title);
    auto* beta = new BetaBadge(upper);
    beta->setTextFormat(Qt::PlainText);
    beta->setText(QStringLiteral("BETA"));
    QFont bf = beta->font();
    bf.setPixelSize(12);
    bf.setBold(true);
    beta->setFont(bf);
    QPalette bp = beta->palette();
    bp.setColor(QPalette::WindowText, pal.blue);
    beta->setPalette(bp);
    // The margins keep the text away from the outline, which BetaBadge draws along the edge of the
    // whole widget.
    beta->setContentsMargins(12, 3, 12, 3);
    stack->addWidget(beta, 0, Qt::AlignHCenter);
    stack->addSpacing(4);
    auto* headline
        = helpLabel(QStringLiteral("All your Voltaros. One dashboard."), 17, QFont::DemiBold, pal.label, upper);
    headline->setAlignment(Qt::AlignCenter);
    headline->setWordWrap(true);
    stack->addWidget(headline);
    stack->addSpacing(16);

    auto* card = new FeatureCard(upper);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(14);
    for (const auto& feature : FleetIntroSplash::featureRows()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        auto* symbol = new SymbolBadge(0, 18, card);
        symbol->set(feature.symbol, {}, pal.blue);
        // One fixed width for the symbols makes the texts of all rows begin at the same x
        // position, however wide each symbol is.
        symbol->setFixedWidth(24);
        row->addWidget(symbol);
        auto* text = helpLabel(feature.text, 15, QFont::Normal, pal.label, card);
        text->setWordWrap(true);
        // The stretch hands the text the rest of the row, and long text wraps within it.
        row->addWidget(text, 1);
        rows->addLayout(row);
    }
    stack->addWidget(card);
    stack->addSpacing(12);
    auto* note = helpLabel(QStringLiteral("Voltaro Fleet is in beta and temporarily free for everyone."), 15,
        QFont::Bold, pal.label, upper);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    stack->addWidget(note);
    // In a tall window the spare height collects below the note and the content stays at the top.
    stack->addStretch(1);

    // The scroll area stretches its widget to the full viewport width, so the 500 px limit has to
    // sit one level deeper, on the column inside this holder. setWidget() takes ownership of the
    // holder.
    auto* upperHolder = new QWidget();
    auto* upperRow = new QVBoxLayout(upperHolder);
    upperRow->setContentsMargins(0, 0, 0, 0);
    upperRow->addWidget(centredColumn(upper, upperHolder));
    scroll->setWidget(upperHolder);
    // With the only stretch in the outer layout, the scroll area takes up changes in height; the
    // buttons keep theirs and need no scrolling to reach.
    outer->addWidget(scroll, 1);

    auto* buttons = new QWidget(this);
    auto* buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(12);
    auto* start = new ContentButton(buttons);
    start->setObjectName(QStringLiteral("getStarted"));
    // The visible caption is a child label and not the button's own text, so the name for screen
    // readers is set separately.
    start->setAccessibleName(QStringLiteral("Get Started"));
    start->setFocusRadius(12);
    start->paintBackground = [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::current().blue);
        p.drawPath(roundedPath(r, 12));
    };
    auto* startRow = start->row();
    startRow->setContentsMargins(16, 14, 16, 14);
    auto* startText = helpLabel(QStringLiteral("Get Started"), 17, QFont::DemiBold, Qt::white, start);
    startText->setAlignment(Qt::AlignCenter);
    startRow->addWidget(startText);
    connect(start, &QAbstractButton::clicked, this, [this] { getStarted(); });
    getStartedButton_ = start;
    buttonColumn->addWidget(start);
    auto* later = new ContentButton(buttons);
    later->setObjectName(QStringLiteral("maybeLater"));
    later->setAccessibleName(QStringLiteral("Maybe Later"));
    auto* laterRow = later->row();
    laterRow->setContentsMargins(8, 4, 8, 4);
    laterRow->addWidget(helpLabel(QStringLiteral("Maybe Later"), 15, QFont::Normal, pal.secondaryLabel, later));
    connect(later, &QAbstractButton::clicked, this, [this] { maybeLater(); });
    buttonColumn->addWidget(later, 0, Qt::AlignHCenter);
    outer->addWidget(centredColumn(buttons, this));

    const std::pair<Qt::Key, QAbstractSlider::SliderAction> scrolls[] = {
        {Qt::Key_Up, QAbstractSlider::SliderSingleStepSub},
        {Qt::Key_Down, QAbstractSlider::SliderSingleStepAdd},
        {Qt::Key_PageUp, QAbstractSlider::SliderPageStepSub},
        {Qt::Key_PageDown, QAbstractSlider::SliderPageStepAdd},
    };
    for (const auto& [key, action] : scrolls) {
        // As shortcuts, these keys are handled before the focused button sees them;
        // QAbstractButton would use Up and Down to move the focus. The context limits them to
        // times when the focus is in this view.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The action is copied into the lambda because the table is local to the constructor. At
        // either end of the text the scroll bar stays within its range.
        connect(shortcut, &QShortcut::activated, scroll,
            [scroll, action = action] { scroll->verticalScrollBar()->triggerAction(action); });
    }
}

void FleetIntroSplashView::getStarted()
{
    if (answered_)
        return;
    // The flag is set before the call, so a second click or an Escape that arrives while the
    // presenter is acting cannot store or report another answer.
    answered_ = true;
    FleetIntroSplash::getStarted(UserDefaults::standard(), onGetStarted_);
}

void FleetIntroSplashView::maybeLater()
{
    if (answered_)
        return;
    answered_ = true;
    FleetIntroSplash::maybeLater(UserDefaults::standard(), onDismiss_);
}

void FleetIntroSplashView::paintEvent(QPaintEvent*)
{
    // A plain QWidget subclass does not paint a background of its own here; without this fill the
    // main window would show through.
    QPainter p(this);
    p.fillRect(rect(), Palette::current().background);
}

void FleetIntroSplashView::keyPressEvent(QKeyEvent* event)
{
    // Key events that the focused button ignores travel up to this view. Returning without the
    // base call leaves Escape accepted, so it does not go on to the parent.
    if (event->key() == Qt::Key_Escape) {
        maybeLater();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FleetIntroSplashView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Escape and the scroll keys work only with the focus inside this view, so each showing moves
    // it to the first button.
    getStartedButton_->setFocus(Qt::OtherFocusReason);
}

} // namespace voltaro
