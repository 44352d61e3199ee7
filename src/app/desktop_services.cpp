#include "app/desktop_services.h"

#include "platform/system/qt_sound/qt_sound_output.h"

#include <memory>

namespace voltaro {

void registerDesktopServices()
{
    // Alarm sounds through Qt Multimedia; it checks the machine before each player it makes.
    SoundOutput::registerFactory([] { return std::make_shared<QtSoundOutput>(); });
}

} // namespace voltaro
