/*
 * Shows one control screen at three window sizes in turn and hands a picture of each to the sink,
 * with repeatable draws for the particles.
 */
#include "ui/control/control_screenshots.h"

#include "ui/control/control_screen.h"
#include "ui/kit/screenshot_sink.h"

#include <memory>

namespace voltaro {

void renderControlScreenScreenshots(ScreenshotSink& sink)
{
    // Fixed particles, so that pictures of two runs compare.
    auto seed = std::make_shared<unsigned>(7);
    auto random = [seed] {
        *seed = *seed * 1103515245u + 12345u;
        // With a 32-bit unsigned, seed 7 first becomes 3429651764; shifted that is 13397077, which
        // leaves 7077, so the first draw is 0.7077.
        return static_cast<double>((*seed >> 8) % 10000) / 10000.0;
    };
    ControlScreen screen(nullptr, random);
    screen.resize(430, 900);
    screen.show();
    sink.advance(1);
    sink.save(&screen, QStringLiteral("control-portrait"));
    screen.resize(1200, 750);
    sink.advance(1);
    sink.save(&screen, QStringLiteral("control-landscape"));
    screen.resize(420, 640);
    sink.advance(1);
    sink.save(&screen, QStringLiteral("control-portrait-short"));
}

} // namespace voltaro
