#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace voltaro::test {

// The contrast a person sees between a label's drawn text and the background it stands on (the
// WCAG ratio, 1 to 21): the label is drawn over `background` and its strongest pixel counts, so a
// thin or small font that never reaches its colour shows as the fainter text it is.
inline double drawnTextContrast(QLabel* label, const QColor& background)
{
    const auto luminance = [](QRgb rgb) {
        const auto channel = [](int v) {
            const double c = v / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
    };
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(background);
    label->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const double ground = luminance(background.rgb());
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double l = luminance(image.pixel(x, y));
            best = std::max(best, (std::max(l, ground) + 0.05) / (std::min(l, ground) + 0.05));
        }
    return best;
}

} // namespace voltaro::test
