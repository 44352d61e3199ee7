/*
 * Draws the firmware screen's device picture and keeps its animations in step with the state, the
 * motion setting and visibility. setState() stores what to show, and paintEvent() derives the
 * picture from those fields and the clock's time, working from the glow at the back to the badge
 * in front. Two animations drive the repaints: an endless clock for glow, spinner and orbit, and a
 * single run that scales the badge. A change of look, motion setting or visibility must be
 * followed by updateAnimation(), the one place that starts or stops the clock.
 */
#include "ui/firmware/device_stage.h"

#include "ui/kit/icon_registry.h"
#include "ui/kit/motion.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

namespace voltaro {

namespace {

// Copied by each new stage and read again when the desktop's setting is published, so while it is
// true no desktop change brings motion back.
bool g_reduceMotionDefault = false;
// One loop of the clock holds whole turns of the glow (4 s), the spinner (1.4 s) and the orbit (2.4 s).
constexpr int kClockLoopMs = 168000;

QColor accentColor()
{
    return Theme::shared().isDark() ? QColor::fromRgbF(0.35f, 0.62f, 1.0f) : Palette::current().blue;
}

QColor successColor()
{
    return Theme::shared().isDark() ? QColor::fromRgbF(0.30f, 0.76f, 0.54f) : QColor::fromRgbF(0.12f, 0.62f, 0.35f);
}

QColor failureColor()
{
    return QColor::fromRgbF(0.78f, 0.16f, 0.16f);
}

// Our artwork for each picture the stage names.
QString registryName(const QString& asset)
{
    if (asset == QLatin1String("voltaro_c_device"))
        return QStringLiteral("ffd3");
    if (asset == QLatin1String("voltaro_pd_device"))
        return QStringLiteral("ffd6");
    if (asset == QLatin1String("VoltaroLogo"))
        return QStringLiteral("voltaro-logo");
    return QStringLiteral("ffd1");
}

} // namespace

void DeviceStage::setReduceMotionDefault(bool reduce)
{
    g_reduceMotionDefault = reduce;
}

DeviceStage::DeviceStage(QWidget* parent)
    : QWidget(parent)
    , reduceMotion_(g_reduceMotionDefault)
    , clock_(new QVariantAnimation(this))
    , badge_(new QVariantAnimation(this))
{
    setFixedSize(240, 240);
    setAccessibleName(QCoreApplication::translate("Firmware update", "Firmware update"));
    clock_->setStartValue(0);
    clock_->setEndValue(kClockLoopMs);
    // 168 s holds 42 breaths of 4 s, 120 spinner turns of 1.4 s and 70 orbits of 2.4 s, so all
    // three end a loop where they began it.
    clock_->setDuration(kClockLoopMs);
    clock_->setLoopCount(-1);
    connect(clock_, &QVariantAnimation::valueChanged, this, [this] {
        // The timer is invalid until its first restart, so the first tick paints at once; later
        // ticks less than kFrameMs after the last accepted one are skipped.
        if (sinceFrame_.isValid() && sinceFrame_.elapsed() < kFrameMs)
            return;
        sinceFrame_.restart();
        update();
    });
    badge_->setStartValue(0.0);
    badge_->setEndValue(1.0);
    badge_->setDuration(500);
    // OutBack runs past 1 before it settles, so checkScale_ briefly exceeds 1 and the badge pops.
    badge_->setEasingCurve(QEasingCurve::OutBack);
    connect(badge_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        checkScale_ = value.toDouble();
        update();
    });
    updateAccessibility();
    // Subscribed after both animations are set up, because the callback reaches them through
    // setReduceMotion(). A published value replaces what an earlier setReduceMotion() call chose.
    desktopMotion_ = Motion::shared().reduced.subscribe([this](bool reduced) {
        if (const bool still = reduced || g_reduceMotionDefault; still != reduceMotion_)
            setReduceMotion(still);
    });
}

// Letters other than C and P share the A picture; fallbackToLogo counts only when there is no
// letter at all.
QString DeviceStage::deviceAsset(std::optional<QChar> product, bool fallbackToLogo)
{
    if (product == QLatin1Char('C'))
        return QStringLiteral("voltaro_c_device");
    if (product == QLatin1Char('P'))
        return QStringLiteral("voltaro_pd_device");
    if (product)
        return QStringLiteral("voltaro_a_device");
    return fallbackToLogo ? QStringLiteral("VoltaroLogo") : QStringLiteral("voltaro_a_device");
}

double DeviceStage::ringFill(FirmwareUpdateViewModel::Look look, double progress)
{
    using Look = FirmwareUpdateViewModel::Look;
    if (look == Look::busy)
        return 0.28;
    if (look == Look::done)
        return 1.0;
    // A progress of 1.3 gives a full ring and -0.2 an empty one.
    return std::clamp(progress, 0.0, 1.0);
}

void DeviceStage::setState(FirmwareUpdateViewModel::Look look, std::optional<QChar> product, bool fallbackToLogo,
    std::optional<double> progress)
{
    using Look = FirmwareUpdateViewModel::Look;
    // Compared before look_ is overwritten: a repeated done leaves the badge alone, while moving
    // to done starts it.
    const bool becameDone = look == Look::done && look_ != Look::done;
    if (look != Look::done) {
        badge_->stop();
        checkScale_ = 0;
    }
    look_ = look;
    product_ = product;
    fallbackToLogo_ = fallbackToLogo;
    progress_ = progress.value_or(0.0);
    if (becameDone) {
        if (reduceMotion_)
            checkScale_ = 1;
        else
            badge_->start();
    }
    updateAnimation();
    updateAccessibility();
    update();
}

void DeviceStage::setReduceMotion(bool reduce)
{
    reduceMotion_ = reduce;
    // A badge caught halfway jumps to full size; stopping alone would leave it frozen at, say,
    // 0.6.
    if (reduce && badge_->state() == QAbstractAnimation::Running) {
        badge_->stop();
        checkScale_ = 1;
    }
    updateAnimation();
    update();
}

bool DeviceStage::isAnimating() const
{
    return clock_->state() == QAbstractAnimation::Running;
}

void DeviceStage::updateAnimation()
{
    using Look = FirmwareUpdateViewModel::Look;
    // The glow breathes in idle, busy and moving; done and failed stand still, as does everything
    // under reduced motion or out of sight.
    const bool moving = onScreen_ && !reduceMotion_ && look_ != Look::done && look_ != Look::failed;
    if (moving && clock_->state() != QAbstractAnimation::Running)
        clock_->start();
    else if (!moving && clock_->state() == QAbstractAnimation::Running)
        clock_->stop();
}

void DeviceStage::updateAccessibility()
{
    // progress_ is stored unclamped, so it is bounded here. The cast truncates: 0.999 reads as
    // 99%.
    const int percent = static_cast<int>(std::clamp(progress_, 0.0, 1.0) * 100);
    setAccessibleDescription(QString::number(percent) + QLatin1Char('%'));
}

double DeviceStage::seconds() const
{
    // Time counts from 0 again whenever the stopped clock starts, so the glow resumes at its
    // faintest.
    return clock_->currentTime() / 1000.0;
}

// Minimising the window hides its widgets by spontaneous events only: they say when the stage
// leaves the screen, where isVisible() still holds.
void DeviceStage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    onScreen_ = true;
    updateAnimation();
}

void DeviceStage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    onScreen_ = false;
    updateAnimation();
}

void DeviceStage::paintEvent(QPaintEvent*)
{
    using Look = FirmwareUpdateViewModel::Look;
    ++frames_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // QRectF gives the true middle, 120 by 120; the integer QRect::center() would give 119.
    const QPointF centre = QRectF(rect()).center();
    const double t = seconds();
    const bool still = reduceMotion_ || look_ == Look::done || look_ == Look::failed;
    // A cosine with a period of 4 s, mapped to 0 to 1: t = 0 gives 0, t = 1 gives 0.5 and t = 2
    // gives 1. The glow's scale thus runs from 0.92 to 1.06 and its opacity from 0.55 to 1.
    const double pulse = still ? 1.0 : (1 - std::cos(2 * std::numbers::pi * 0.25 * t)) / 2;

    // Glow.
    {
        const QColor c = look_ == Look::failed ? failureColor() : accentColor();
        const double scale = still ? 1.0 : 0.92 + 0.14 * pulse;
        const double opacity = still ? 1.0 : 0.55 + 0.45 * pulse;
        QRadialGradient glow(centre, 120 * scale);
        glow.setColorAt(0, withOpacity(c, 0.30));
        glow.setColorAt(1, withOpacity(c, 0.0));
        p.save();
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 120 * scale, 120 * scale);
        p.restore();
    }

    // Ring.
    if (look_ == Look::busy || look_ == Look::moving || look_ == Look::done) {
        const QColor color = look_ == Look::done ? successColor() : accentColor();
        const QRectF ring(centre.x() - 107, centre.y() - 107, 214, 214); // 220 frame, 6 wide stroke
        p.setPen(QPen(withOpacity(Palette::current().gray, 0.25), 6, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        QPen arc(color, 6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(arc);
        if (look_ == Look::busy && !reduceMotion_) {
            // drawArc() takes sixteenths of a degree, counted anticlockwise from 3 o'clock, hence
            // the 90 minus angle and the negative span. At t = 0.35 the angle is 90 and the arc
            // starts at 3 o'clock.
            const double angle = std::fmod(t, 1.4) / 1.4 * 360; // clockwise from 12 o'clock
            p.drawArc(ring, static_cast<int>((90 - angle) * 16), static_cast<int>(-0.28 * 360 * 16));
        } else {
            // Also serves busy under reduced motion, as a fixed 28 % arc from 12 o'clock. A fill
            // of 0 is skipped so that the round cap leaves no dot.
            const double fill = ringFill(look_, progress_);
            if (fill > 0)
                p.drawArc(ring, 90 * 16, static_cast<int>(-fill * 360 * 16));
        }
    }

    // The dongle on its disc.
    {
        const QRectF disc(centre.x() - 90, centre.y() - 90, 180, 180);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 31));
        p.drawEllipse(disc.translated(0, 2));
        p.setBrush(Theme::shared().isDark() ? QColor::fromRgbF(0.96f, 0.96f, 0.96f) : QColor(Qt::white));
        p.drawEllipse(disc);
        // 180 less 22 on either side leaves a square of 136 for the picture.
        const QRect picture = disc.adjusted(22, 22, -22, -22).toRect();
        const QString name = registryName(deviceAsset(product_, fallbackToLogo_));
        const QPixmap pixmap
            = IconRegistry::pixmap(name, picture.size(), Palette::current().label, devicePixelRatioF());
        if (!pixmap.isNull()) {
            // Logical size, the unit the painter works in; raw pixels on a scaled display would
            // put the picture off centre.
            const QSizeF shown = pixmap.deviceIndependentSize();
            p.drawPixmap(QPointF(picture.center().x() - shown.width() / 2 + 0.5,
                             picture.center().y() - shown.height() / 2 + 0.5),
                pixmap);
        }
    }

    // The dot orbiting the ring while busy.
    if (look_ == Look::busy && !reduceMotion_) {
        // At t = 0.6 the angle is a quarter turn and the dot sits at the right. The cosine is
        // subtracted because y grows downwards.
        const double angle = std::fmod(t, 2.4) / 2.4 * 2 * std::numbers::pi;
        const QPointF dot(centre.x() + 110 * std::sin(angle), centre.y() - 110 * std::cos(angle));
        p.setPen(Qt::NoPen);
        p.setBrush(accentColor());
        p.drawEllipse(dot, 6, 6);
    }

    // The completion badge.
    if (look_ == Look::done && checkScale_ > 0) {
        const QPointF badgeCentre(width() - 14 - 28, height() - 14 - 28);
        p.save();
        // Moved before scaling, so the badge grows from its own centre, at 198 by 198, rather than
        // from the widget's corner.
        p.translate(badgeCentre);
        p.scale(checkScale_, checkScale_);
        p.setPen(Qt::NoPen);
        p.setBrush(successColor());
        p.drawEllipse(QPointF(0, 0), 28, 28);
        QPen tick(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(-10, 1);
        path.lineTo(-3, 8);
        path.lineTo(11, -8);
        p.drawPath(path);
        p.restore();
    }
}

} // namespace voltaro
