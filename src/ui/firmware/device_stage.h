#pragma once

#include "platform/runtime/published.h"
#include "ui/firmware/firmware_update_view_model.h"

#include <QElapsedTimer>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace voltaro {

// The firmware screen's device stage: a breathing glow, the progress ring (a spinner while busy),
// the dongle's picture on a light disc, a dot orbiting while busy and a check badge when done.
// Animated at most 30 frames a second, only while on screen, and still under reduced motion (the
// desktop's, or as set).
class DeviceStage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 33; // 30 frames a second at most

    explicit DeviceStage(QWidget* parent = nullptr);

    void setState(FirmwareUpdateViewModel::Look look, std::optional<QChar> product, bool fallbackToLogo,
        std::optional<double> progress);
    void setReduceMotion(bool reduce);
    // Application-wide default for new stages (the desktop's animation setting).
    static void setReduceMotionDefault(bool reduce);

    // The asset the stage shows for a product letter.
    static QString deviceAsset(std::optional<QChar> product, bool fallbackToLogo);
    // The ring's fill: a 28 % arc while busy, full when done, else the progress within 0 to 1.
    static double ringFill(FirmwareUpdateViewModel::Look look, double progress);
    bool isAnimating() const;
    int framesDrawn() const { return frames_; }

    QSize sizeHint() const override { return {240, 240}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateAnimation();
    void updateAccessibility();
    double seconds() const;

    FirmwareUpdateViewModel::Look look_ = FirmwareUpdateViewModel::Look::idle;
    std::optional<QChar> product_;
    bool fallbackToLogo_ = false;
    double progress_ = 0;
    bool reduceMotion_;
    double checkScale_ = 0;
    QVariantAnimation* clock_;
    QVariantAnimation* badge_;
    QElapsedTimer sinceFrame_;
    int frames_ = 0;
    bool onScreen_ = false;
    Subscription desktopMotion_;
};

} // namespace voltaro
