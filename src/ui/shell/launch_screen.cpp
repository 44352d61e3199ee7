/*
 * Builds the welcome screen: a scrolling column of logo, title, card carousel, Get Started block
 * and footer, with a close button outside the scroll area. State lives in model_: clicks,
 * shortcuts, keys and drags only call its methods, and the state it publishes comes back through a
 * subscription to render, which turns the page and reveals the parts. Sizes go a separate way:
 * applyLayout derives them from the window, at the end of the constructor and again on each
 * resize. Widgets are made before the subscription, since render and applyLayout use them without
 * a null test, apart from the check box.
 */
#include "ui/shell/launch_screen.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/theme.h"
#include "ui/kit/unified_button.h"
#include "ui/shell/feature_card_view.h"
#include "ui/shell/focus_navigation.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// The page dots: one per card, the current one blue and larger.
class PageDots : public QWidget {
public:
    PageDots(int count, QWidget* parent)
        : QWidget(parent)
        , count_(count)
    {
        // Each dot takes 8 pixels with gaps of 8, plus 2 at either end for the larger current dot:
        // four dots need 32 + 24 + 4 = 60. The centres in paintEvent follow the same 16 pixel
        // step, so the two must change together.
        setFixedSize(count * 8 + (count - 1) * 8 + 4, 14);
        setAccessibleName(QStringLiteral("Page"));
    }
    // `current` counts from zero and a reader hears it from one: index 0 of four cards is "1 of
    // 4". The position goes into the description, so the name stays "Page".
    void setCurrent(int current)
    {
        current_ = current;
        setAccessibleDescription(QStringLiteral("%1 of %2").arg(current + 1).arg(count_));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const Palette& palette = Palette::current();
        for (int i = 0; i < count_; ++i) {
            const bool on = i == current_;
            p.setBrush(on ? palette.blue : withOpacity(palette.gray, 0.3));
            const double r = on ? 4.8 : 4.0;
            // With four dots the last centre is at 2 + 4 + 3 * 16 = 54, and its enlarged radius of
            // 4.8 ends at 58.8, inside the width of 60.
            p.drawEllipse(QPointF(2 + 4 + i * 16, height() / 2.0), r, r);
        }
    }

private:
    int count_;
    int current_ = 0;
};

// "Don't show this again": a check-box symbol and its text; Space or a click toggles it.
class CheckRow : public QAbstractButton {
public:
    explicit CheckRow(QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("Don't show this again"));
        setAccessibleName(text());
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // Both the text (0.5 of it) and the box (0.6 of it) scale from this size. Changing it does not
    // measure the row again: whoever sets it must then apply sizeHint, as applyLayout does.
    double titleSize = 28;
    QSize sizeHint() const override
    {
        QFont f = font();
        f.setPixelSize(static_cast<int>(0.5 * titleSize));
        const int box = static_cast<int>(0.6 * titleSize);
        // Across: 4 before the box, the box, 8 between, the text, 4 after it. At a titleSize of 28
        // the box is 16 and the text 14 pixels high. paintEvent repeats these offsets, so a change
        // here needs the same change there.
        return {box + 8 + QFontMetrics(f).horizontalAdvance(text()) + 8, std::max(box, QFontMetrics(f).height()) + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette& palette = Palette::current();
        const int box = static_cast<int>(0.6 * titleSize);
        const QColor boxColor = isChecked() ? palette.blue : palette.gray;
        p.drawPixmap(QPointF(4, (height() - box) / 2.0),
            IconRegistry::pixmap(isChecked() ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                QSize(box, box), boxColor, devicePixelRatioF()));
        QFont f = font();
        f.setPixelSize(static_cast<int>(0.5 * titleSize));
        p.setFont(f);
        p.setPen(palette.secondaryLabel);
        p.drawText(QRectF(4 + box + 8, 0, width() - box - 12, height()), Qt::AlignVCenter, text());
        if (hasFocus())
            paintFocusRing(p, QRectF(rect()), 6);
    }
};

// Shows or hides a part without taking it out of its layout, so the parts around it do not jump
// when it appears. The effect is made on the first call, belongs to the widget and is reused
// afterwards.
void setOpacity(QWidget* widget, double opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    // A hidden part takes no input.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, opacity == 0.0);
}

QLabel* titleLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing that a title is rich text and reading markup into it.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

LaunchScreen::LaunchScreen(bool launchedFromSettings, QWidget* parent)
    : QWidget(parent)
    , model_(launchedFromSettings)
{
    // The screen is no stop of its own (a reader would hear a focused filler): its first control
    // takes the focus, and the arrows and Escape pressed there come up to the screen.
    setAccessibleName(QStringLiteral("Welcome to Voltaro"));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget();
    // The area takes ownership of content_ here and turns its background filling on, so the
    // filling can only be turned off after this call.
    scroll_->setWidget(content_);
    // The area fills what it holds by default: the screen's own background shows through instead,
    // the same under the close button's strip as under the content.
    content_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content_);
    column_->setSpacing(0);

    logo_ = new QLabel(content_);
    logo_->setAlignment(Qt::AlignCenter);
    logo_->setAccessibleName(QStringLiteral("Voltaro"));
    column_->addWidget(logo_);

    titleBlock_ = new QWidget(content_);
    auto* titles = new QVBoxLayout(titleBlock_);
    titles->setContentsMargins(0, 0, 0, 0);
    // The order matters twice: the accessibility calls below pick lines by index, and applyLayout
    // pairs each line with the entry of the same index in its styles. A line added here needs a
    // style there, or the loop reads past the end of that array.
    for (const char* text : {"The Ultimate", "Battery Lifespan", "Extender", "for phones, tablets & laptops",
             "Protect • Extend • Optimize"}) {
        titleLines_.push_back(titleLine(QString::fromUtf8(text), titleBlock_));
        titles->addWidget(titleLines_.back());
    }
    // The title set on three lines is one heading, said whole on its middle line.
    titleLines_[1]->setAccessibleName(QStringLiteral("The Ultimate Battery Lifespan Extender"));
    AccessibleControl::makeHeading(titleLines_[1]);
    AccessibleControl::makeDecoration(titleLines_[0]);
    AccessibleControl::makeDecoration(titleLines_[2]);
    divider_ = new QWidget(titleBlock_);
    divider_->setFixedHeight(2);
    AccessibleControl::makeDecoration(divider_); // a line, nothing to hear
    titles->addWidget(divider_, 0, Qt::AlignHCenter);
    column_->addWidget(titleBlock_);

    carousel_ = new QWidget(content_);
    auto* carousel = new QVBoxLayout(carousel_);
    carousel->setContentsMargins(0, 0, 0, 0);
    pager_ = new QStackedWidget(carousel_);
    // Pages and cards_ are filled in step, so a card's index in the model is also its page in
    // pager_.
    for (const FeatureCard& card : featureCards()) {
        cards_.push_back(new FeatureCardView(card, pager_));
        pager_->addWidget(cards_.back());
    }
    carousel->addWidget(pager_);
    auto* indicator = new QHBoxLayout();
    indicator->setSpacing(20);
    previous_ = new IconButton(QStringLiteral("chevron.left.circle.fill"), QStringLiteral("Previous card"), carousel_);
    next_ = new IconButton(QStringLiteral("chevron.right.circle.fill"), QStringLiteral("Next card"), carousel_);
    dots_ = new PageDots(static_cast<int>(cards_.size()), carousel_);
    // The buttons do not touch pager_ themselves: the page, the dots and the enabled state of both
    // buttons change together in render.
    connect(previous_, &QAbstractButton::clicked, this, [this] { model_.showPreviousCard(); });
    connect(next_, &QAbstractButton::clicked, this, [this] { model_.showNextCard(); });
    indicator->addStretch(1);
    indicator->addWidget(previous_);
    indicator->addWidget(dots_);
    indicator->addWidget(next_);
    indicator->addStretch(1);
    carousel->addLayout(indicator);
    column_->addWidget(carousel_);

    getStarted_ = new QWidget(content_);
    auto* started = new QVBoxLayout(getStarted_);
    started->setContentsMargins(0, 0, 0, 0);
    getStartedButton_
        = new UnifiedButton(QStringLiteral("Get Started"), QStringLiteral("antenna.radiowaves.left.and.right"),
            Palette::current().blue, UnifiedButton::Style::primary, UnifiedButton::Size::large, getStarted_);
    getStartedButton_->setMaximumWidth(520);
    connect(getStartedButton_, &QAbstractButton::clicked, this, [this] { model_.finishLaunchScreen(); });
    started->addWidget(getStartedButton_, 0, Qt::AlignHCenter);
    // Opened from Settings, the screen offers no such choice and has no check box, so code that
    // uses checkBox_ must allow for its absence.
    if (!launchedFromSettings) {
        auto* check = new CheckRow(getStarted_);
        connect(check, &QAbstractButton::clicked, this, [this] { model_.toggleDontShowAgain(); });
        checkBox_ = check;
        started->addWidget(check, 0, Qt::AlignHCenter);
    }
    column_->addWidget(getStarted_);

    footer_ = new QLabel(QStringLiteral("voltaro.app"), content_);
    footer_->setTextFormat(Qt::PlainText);
    footer_->setAlignment(Qt::AlignHCenter);
    column_->addWidget(footer_);
    column_->addStretch(1);

    close_ = new IconButton(QStringLiteral("xmark"), QStringLiteral("Close"), this);
    close_->setDiameter(36);
    close_->setSymbolSize(14);
    close_->setMaterialFill(true);
    close_->setDiameter(36);
    connect(close_, &QAbstractButton::clicked, this, [this] { model_.finishLaunchScreen(); });
    // The arrows page the cards and Escape closes from whichever control has the focus (a
    // button would take the arrows as a focus move).
    const std::pair<Qt::Key, void (LaunchScreenModel::*)()> keys[] = {
        {Qt::Key_Left, &LaunchScreenModel::showPreviousCard},
        {Qt::Key_Right, &LaunchScreenModel::showNextCard},
        {Qt::Key_Escape, &LaunchScreenModel::finishLaunchScreen},
    };
    // One shortcut per key, owned by the screen. The context lets it fire while the focus is on
    // the screen or any control inside it, but not elsewhere in the window. The `action = action`
    // capture makes a real variable of the structured binding, which a C++17 lambda cannot capture
    // by name alone.
    for (const auto& [key, action] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action = action] { (model_.*action)(); });
    }

    // The scroll area covers most of the screen, so presses on the content are watched at
    // content_. A press that a button accepts does not get this far and starts no drag.
    content_->installEventFilter(this);
    subscription_ = model_.state.subscribe([this](const LaunchScreenModel::State& s) { render(s); });
    applyLayout();
}

// The subscription's callback holds `this` and writes to the child widgets, so it is ended before
// the members and the children are destroyed.
LaunchScreen::~LaunchScreen()
{
    subscription_.reset();
}

QAbstractButton* LaunchScreen::getStartedButton() const
{
    return getStartedButton_;
}

QAbstractButton* LaunchScreen::dontShowAgainButton() const
{
    return checkBox_;
}

// The cast holds because only FeatureCardView pages are added to pager_. With no pages the result
// is null.
FeatureCardView* LaunchScreen::currentCard() const
{
    return static_cast<FeatureCardView*>(pager_->currentWidget());
}

// Writes the whole state to the widgets each time, whatever part of it changed, so it can be run
// again at no harm.
void LaunchScreen::render(const LaunchScreenModel::State& s)
{
    pager_->setCurrentIndex(s.currentCardIndex);
    // PageDots is local to this source file, so dots_ is held by a base type and cast back here.
    static_cast<PageDots*>(dots_)->setCurrent(s.currentCardIndex);
    const int last = static_cast<int>(cards_.size()) - 1;
    // There is no wrapping round: with four cards, Previous is off at index 0 and Next is off at
    // index 3.
    previous_->setEnabled(s.currentCardIndex > 0);
    next_->setEnabled(s.currentCardIndex < last);
    previous_->setSymbolColor(Palette::current().blue);
    next_->setSymbolColor(Palette::current().blue);
    // The three flags reveal the screen in parts: the logo, title, footer and close button
    // together, the carousel and the Get Started block each by its own flag.
    setOpacity(logo_, s.contentShown ? 1.0 : 0.0);
    setOpacity(titleBlock_, s.contentShown ? 1.0 : 0.0);
    setOpacity(footer_, s.contentShown ? 1.0 : 0.0);
    setOpacity(close_, s.contentShown ? 1.0 : 0.0);
    setOpacity(carousel_, s.showCards ? 1.0 : 0.0);
    setOpacity(getStarted_, s.showGetStarted ? 1.0 : 0.0);
    // A click has already toggled the button by itself; this sets it to what the model holds.
    // setChecked does not emit clicked, so the model is not toggled a second time.
    if (checkBox_)
        checkBox_->setChecked(s.dontShowAgain);
}

// The screen has no layout of its own: scroll_ and close_ are placed by hand here, and the column
// inside the scroll area does the rest. Colours are read from the current palette on each run too.
void LaunchScreen::applyLayout()
{
    ResponsiveSize r {double(height()), double(width()), 0, 0};
    if (r.screenWidth <= 0 || r.screenHeight <= 0)
        r = {800, 1280, 0, 0};
    const double S = r.spacing();
    const double T = r.titleFontSize();
    const double P = r.horizontalPadding();
    const Palette& p = Palette::current();

    // The close button keeps a strip of its own at the top: the content scrolls away below it,
    // never under it. The content starts where it would without the strip.
    const int closeTop = std::max(static_cast<int>(r.safeAreaTop) + 8, 12) - 6;
    // With safeAreaTop at 0, closeTop is max(8, 12) - 6 = 6, and a close button 36 high gives a
    // strip of 48. With S at 16 the column's top margin is then max(56, 60) - 48 = 12. The outer
    // max keeps that margin from going negative when the strip is the taller.
    const int strip = closeTop + close_->height() + 6;
    scroll_->setGeometry(rect().adjusted(0, strip, 0, 0));
    column_->setContentsMargins(0, std::max(static_cast<int>(std::max(S + r.safeAreaTop + 40, 60.0)) - strip, 0), 0,
        static_cast<int>(std::max(r.safeAreaBottom + S, 20.0)));
    const int logo = static_cast<int>(r.logoSize());
    logo_->setPixmap(IconRegistry::pixmap(QStringLiteral("voltaro-logo"), QSize(logo, logo), {}, devicePixelRatioF()));
    // The picture is centred in its label, so the extra 1.5 S is split above and below it: with S
    // at 16, 12 pixels on each side.
    logo_->setFixedHeight(logo + static_cast<int>(1.5 * S));

    struct LineStyle {
        double size;
        QFont::Weight weight;
        double letterSpacing;
        QColor color;
    };
    const LineStyle styles[] = {
        {T, QFont::Light, 0, p.label},
        {r.heroFontSize(), QFont::Bold, 0, p.blue},
        {0.85 * T, QFont::Medium, 1, withOpacity(p.label, 0.7)},
        {0.65 * T, QFont::Medium, 0, p.secondaryLabel},
        {0.5 * T, QFont::Medium, 2, p.green},
    };
    for (std::size_t i = 0; i < titleLines_.size(); ++i) {
        QFont f = font();
        f.setPixelSize(std::max(12, static_cast<int>(styles[i].size))); // readable in small windows
        f.setWeight(styles[i].weight);
        f.setLetterSpacing(QFont::AbsoluteSpacing, styles[i].letterSpacing);
        titleLines_[i]->setFont(f);
        QPalette lp = titleLines_[i]->palette();
        lp.setColor(QPalette::WindowText, styles[i].color);
        titleLines_[i]->setPalette(lp);
    }
    static_cast<QVBoxLayout*>(titleBlock_->layout())->setSpacing(static_cast<int>(0.5 * S));
    divider_->setFixedWidth(static_cast<int>(std::min(0.5 * r.screenWidth, 200.0)));
    // The colours are written as #AARRGGBB, so that their 0.6 opacity survives the trip through
    // the style sheet text.
    divider_->setStyleSheet(
        QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 transparent, "
                       "stop:0.35 %1, stop:0.65 %2, stop:1 transparent);")
            .arg(withOpacity(p.blue, 0.6).name(QColor::HexArgb), withOpacity(p.purple, 0.6).name(QColor::HexArgb)));
    titleBlock_->setContentsMargins(0, 0, 0, static_cast<int>(2 * S));

    // The pager is as tall as the measure says, or as its tallest card needs: a card is never
    // drawn over itself when its texts wrap in a narrow window.
    int pagerHeight = static_cast<int>(r.cardHeight());
    for (auto* card : cards_) {
        // The card gets its new size before its minimum is read, so the height fits this window
        // and not the previous one. If the measure says 300 and two cards need 280 and 340, the
        // pager becomes 340 high for all of them and does not change height between pages.
        card->setResponsiveSize(r);
        pagerHeight = std::max(pagerHeight, card->layout()->minimumSize().height());
    }
    pager_->setFixedHeight(pagerHeight);
    static_cast<QVBoxLayout*>(carousel_->layout())->setSpacing(static_cast<int>(S));
    carousel_->setContentsMargins(0, 0, 0, static_cast<int>(1.5 * S));
    // Small windows would make the paging buttons and the check-box text too small to hit and
    // read: floors of 24 and 12 pixels.
    for (IconButton* b : {previous_, next_}) {
        // A T of 20 gives 16, raised to 24, and a button of 32; a T of 40 gives 32 and a button of
        // 40.
        b->setSymbolSize(std::max(24, static_cast<int>(0.8 * T)));
        b->setDiameter(std::max(24, static_cast<int>(0.8 * T)) + 8);
    }
    // The button follows the window less its side padding, between 200 and 520: with P at 20, a
    // width of 360 gives 320, and a width of 900 gives 520.
    getStartedButton_->setFixedWidth(std::min(520, std::max(200, width() - static_cast<int>(2 * P))));
    static_cast<QVBoxLayout*>(getStarted_->layout())->setSpacing(static_cast<int>(S));
    getStarted_->setContentsMargins(static_cast<int>(P), 0, static_cast<int>(P), static_cast<int>(S));
    // The cast gives null when there is no check box, so this needs no test of its own. titleSize
    // is set first because sizeHint measures with it; its floor of 24 is what keeps the text at 12
    // pixels.
    if (auto* check = dynamic_cast<CheckRow*>(checkBox_)) {
        check->titleSize = std::max(T, 24.0);
        check->setFixedSize(check->sizeHint());
    }
    QFont ff = font();
    ff.setPixelSize(std::max(10, static_cast<int>(0.45 * T)));
    footer_->setFont(ff);
    QPalette fp = footer_->palette();
    fp.setColor(QPalette::WindowText, p.secondaryLabel);
    footer_->setPalette(fp);
    // Centred in the strip above the scroll area; as no layout holds the button, it has to be
    // moved again whenever the width changes.
    close_->move((width() - close_->width()) / 2, closeTop);
    close_->raise();
    update();
}

void LaunchScreen::resizeEvent(QResizeEvent*)
{
    applyLayout();
}

// Runs on each show, not only the first. When no control qualifies for the first focus, the focus
// stays where it is.
void LaunchScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_.startEntranceAnimation();
    if (QWidget* first = FocusNavigation::firstTabStop(this))
        first->setFocus(Qt::OtherFocusReason);
}

// Handles the same keys as the shortcuts when they arrive as plain key presses passed up by a
// child. Returning without the base call leaves the event accepted, so it goes no further; other
// keys go on to the parent.
void LaunchScreen::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        model_.showPreviousCard();
        return;
    case Qt::Key_Right:
        model_.showNextCard();
        return;
    case Qt::Key_Escape:
        model_.finishLaunchScreen();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool LaunchScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A drag anywhere on the screen pages the cards.
    if (watched == content_) {
        if (event->type() == QEvent::MouseButtonPress) {
            mousePressEvent(static_cast<QMouseEvent*>(event));
        } else if (event->type() == QEvent::MouseButtonRelease) {
            mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        }
    }
    // The filter only looks on: the base returns false, so content_ still gets the event as usual.
    return QWidget::eventFilter(watched, event);
}

void LaunchScreen::mousePressEvent(QMouseEvent* event)
{
    pressing_ = true;
    // Global coordinates make the distance independent of which widget delivered the press and the
    // release, and of any scrolling in between.
    pressAt_ = event->globalPosition().toPoint();
}

void LaunchScreen::mouseReleaseEvent(QMouseEvent* event)
{
    // Clearing the flag below lets one press page at most once, even if the same release arrives
    // both through the filter and by passing up to the screen.
    if (!pressing_)
        return;
    pressing_ = false;
    const QPoint delta = event->globalPosition().toPoint() - pressAt_;
    // Shorter movements count as a click: (3, 4) has length 7 and is dropped. A drag from (200,
    // 300) to (130, 305) has length 75 and hands -70 to the model. The length counts both
    // directions but only the horizontal part is passed on, so a straight vertical drag passes 0.
    if (delta.manhattanLength() >= 10)
        model_.handleSwipeEnded(delta.x());
}

void LaunchScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Palette& palette = Palette::current();
    QLinearGradient g(QPointF(0, 0), QPointF(width(), height()));
    g.setColorAt(0, palette.background);
    g.setColorAt(0.5, withOpacity(palette.background, 0.95));
    // A factor of 100 leaves the colour as it is, so in the dark theme the far corner keeps the
    // plain background; 102 makes it slightly darker in the light one.
    g.setColorAt(1, palette.background.darker(Theme::shared().isDark() ? 100 : 102));
    p.fillRect(rect(), g);
    p.fillRect(rect(), withOpacity(palette.blue, 0.05));
}

} // namespace voltaro
