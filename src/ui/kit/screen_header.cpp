/*
 * Builds the title band and keeps its measures and colours in step with the window's height and
 * the colour scheme. The constructor creates the widgets once; applyLayout then sets every size,
 * font and colour on them and can be run again at any time. It runs when compact_ flips, which
 * showEvent, the window's resize events and setSizeClasses decide, and when the palette changes.
 * The presets only fill a Config and create no widgets.
 */
#include "ui/kit/screen_header.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// A short window takes the tight layout, however wide: the full one would leave the screen
// below it no room.
bool tightFits(SizeClasses classes)
{
    return classes.vertical == SizeClass::compact;
}

} // namespace

namespace {

// Fills what the main screens differ in; the other fields keep the defaults of Config, so a preset
// has a background and no back button.
ScreenHeader::Config preset(QString icon, QString title, QString subtitle, std::vector<QColor> colors)
{
    ScreenHeader::Config c;
    c.icon = std::move(icon);
    c.title = std::move(title);
    c.subtitle = std::move(subtitle);
    c.gradientColors = std::move(colors);
    return c;
}

// Read when a preset is made, so the colours in a Config belong to the scheme of that moment;
// applyLayout converts them when it draws.
const Palette& pal()
{
    return Palette::current();
}

} // namespace

ScreenHeader::Metrics ScreenHeader::metrics(bool compact)
{
    // Values in the order of the Metrics fields. The tight form fixes the vertical inset at 6,
    // while -1 in the full form lets Config::verticalPadding through, 16 by default.
    if (compact)
        return {2, 8, 26, 20, 9, 6};
    return {8, 12, 34, 25, 11, -1};
}

ScreenHeader::Config ScreenHeader::discover(const QString& subtitle)
{
    return preset(QStringLiteral("magnifyingglass"), QStringLiteral("Discover"), subtitle, {pal().cyan, pal().blue});
}

ScreenHeader::Config ScreenHeader::smartScheduler(const QString& subtitle)
{
    // The reduced opacity survives a scheme switch, as SchemeColors carries the alpha ratio over
    // to the other palette's entry.
    return preset(QStringLiteral("timer"), QStringLiteral("Smart Scheduler"), subtitle,
        {pal().blue, withOpacity(pal().purple, 0.8)});
}

ScreenHeader::Config ScreenHeader::helpAndSupport(const QString& subtitle)
{
    return preset(QStringLiteral("questionmark.circle.fill"), QStringLiteral("Help & Support"), subtitle,
        {pal().blue, pal().purple});
}

ScreenHeader::Config ScreenHeader::control(const QString& subtitle)
{
    return preset(QStringLiteral("battery.100"), QStringLiteral("Control"), subtitle, {pal().green, pal().blue});
}

ScreenHeader::Config ScreenHeader::hardwareMode(const QString& subtitle)
{
    return preset(QStringLiteral("cpu"), QStringLiteral("Hardware Mode"), subtitle, {pal().orange, pal().red});
}

ScreenHeader::Config ScreenHeader::letsChat(const QString& subtitle)
{
    Config c = preset(
        QStringLiteral("face.smiling.fill"), QStringLiteral("Let's Chat!"), subtitle, {pal().orange, pal().pink});
    // Where these faces are not installed the font matcher picks the nearest one.
    QFont title(QStringLiteral("Chalkduster"));
    // applyLayout leaves the size of a custom font alone, so 28 and the subtitle's 14 hold in the
    // tight layout too.
    title.setPixelSize(28);
    c.customFont = title;
    QFont sub(QStringLiteral("Comic Sans MS"));
    sub.setPixelSize(14);
    c.customSubtitleFont = sub;
    return c;
}

ScreenHeader::Config ScreenHeader::settings(const QString& subtitle)
{
    return preset(QStringLiteral("gear"), QStringLiteral("Settings"), subtitle, {pal().gray, pal().blue});
}

ScreenHeader::ScreenHeader(Config config, QWidget* parent)
    : QWidget(parent)
    , config_(std::move(config))
{
    setAccessibleName(config_.title);
    // Maximum keeps the band from growing past its size hint, so spare height goes to the screen
    // below it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column_ = new QVBoxLayout(this);
    row_ = new QHBoxLayout();
    column_->addLayout(row_);
    if (config_.showBackButton) {
        back_ = new IconButton(QStringLiteral("chevron.left"), QStringLiteral("Back"), this);
        back_->setSymbolSize(18);
        back_->setDiameter(32);
        connect(back_, &QAbstractButton::clicked, this, [this] {
            // Tested at the click, so a back button without a callback does nothing.
            if (config_.onBackPressed)
                config_.onBackPressed();
        });
        row_->addWidget(back_);
    } else {
        // This stretch and the one after the title centre the icon and title. With a back button
        // only the later one exists, and they stand next to the button at the leading end.
        row_->addStretch(1);
    }
    // The symbol decorates the title, which the reader hears as the screen's heading.
    icon_ = new QLabel(this);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setText(config_.title);
    AccessibleControl::makeHeading(title_);
    row_->addWidget(icon_);
    row_->addWidget(title_);
    row_->addStretch(1);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setText(config_.subtitle);
    // A separate name is set only where the spoken form differs; otherwise the label's own text
    // serves.
    if (const QString said = AccessibleControl::spoken(config_.subtitle); said != config_.subtitle)
        subtitle_->setAccessibleName(said);
    subtitle_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    subtitle_->setWordWrap(true);
    column_->addWidget(subtitle_);
    // Needs the layouts and labels made above. It uses the full measures, as compact_ is still
    // false; showEvent corrects that once the window is known.
    applyLayout();
}

void ScreenHeader::setSizeClasses(SizeClasses classes)
{
    // Nothing sets this back: from here on the header ignores its window, even if the given
    // classes change nothing now.
    followWindow_ = false;
    const bool compact = tightFits(classes);
    if (compact != compact_) {
        compact_ = compact;
        applyLayout();
    }
}

void ScreenHeader::applyLayout()
{
    const Metrics m = metrics(compact_);
    const Palette& p = Palette::current();
    column_->setSpacing(m.columnSpacing);
    row_->setSpacing(m.rowSpacing);
    const int vInset = m.verticalInset < 0 ? config_.verticalPadding : m.verticalInset;
    column_->setContentsMargins(config_.horizontalPadding, vInset, config_.horizontalPadding, vInset);

    const QSize iconSize(m.iconSize, m.iconSize);
    icon_->setFixedSize(iconSize);
    std::vector<QColor> gradient;
    // config_ keeps the colours as given, so each run converts from the originals and repeated
    // switches do not add up.
    for (const QColor& c : config_.gradientColors)
        gradient.push_back(SchemeColors::follow(c)); // given under one scheme, drawn in the one shown
    icon_->setPixmap(IconRegistry::gradientPixmap(config_.icon, iconSize, gradient, devicePixelRatioF()));

    QFont titleFont = config_.customFont.value_or(font());
    if (!config_.customFont)
        titleFont.setPixelSize(m.titleSize);
    // Custom title fonts are made bold as well.
    titleFont.setBold(true);
    title_->setFont(titleFont);
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, p.label);
    title_->setPalette(tp);

    QFont subFont = config_.customSubtitleFont.value_or(font());
    if (!config_.customSubtitleFont) {
        subFont.setPixelSize(m.subtitleSize);
        subFont.setBold(false);
    }
    subtitle_->setFont(subFont);
    QPalette sp = subtitle_->palette();
    sp.setColor(QPalette::WindowText, p.secondaryLabel);
    subtitle_->setPalette(sp);
    if (back_) {
        back_->setSymbolColor(p.blue);
        back_->setFill(withOpacity(p.blue, 0.1));
    }
    update();
}

void ScreenHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Before the header is shown, window() may still be the header itself or a parent not yet
    // placed. Looking here finds the real window, and a header moved to another one takes its
    // filter along.
    if (followWindow_ && window() != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    if (followWindow_) {
        // Resizes from before the filter was installed went unseen, so the size is checked at each
        // show.
        const bool compact = tightFits(SizeClasses::of(this));
        if (compact != compact_) {
            compact_ = compact;
            applyLayout();
        }
    }
}

bool ScreenHeader::eventFilter(QObject* watched, QEvent* event)
{
    // The filter stays installed after setSizeClasses, so followWindow_ has to be checked here
    // too.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize && followWindow_) {
        const bool compact = tightFits(SizeClasses::of(this));
        if (compact != compact_) {
            compact_ = compact;
            applyLayout();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyLayout sets palettes on the labels, not on the header, so it does not trigger this
    // event again.
    if (event->type() == QEvent::PaletteChange)
        applyLayout(); // the scheme changed: the text colours follow
}

void ScreenHeader::paintEvent(QPaintEvent*)
{
    if (!config_.showBackground)
        return;
    QPainter p(this);
    p.fillRect(rect(), Palette::current().material);
    // A line half a logical pixel high along the bottom edge: at height 80 it runs from 79.5 to
    // 80, one device pixel on a screen scaled by two.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Palette::current().separator);
}

} // namespace voltaro
