#include "app/screens.h"

#include "ui/control/cards/control_cards.h"
#include "ui/kit/screenshot_sink.h"

namespace voltaro {

// One line per screen folder: its registration function, declared in that folder.
void registerScreens()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerControlCards();
}

// One line per screen folder: its screenshot function, declared in that folder.
void renderScreenScreenshots(ScreenshotSink& sink)
{
    renderControlCardsScreenshots(sink);
}

} // namespace voltaro
