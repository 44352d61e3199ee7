#include "app/desktop_services.h"

#include "app/sound_module.h"
#include "common/voltaro_logger.h"
#include "platform/system/sound_output.h"

#include <memory>

namespace voltaro {

void registerDesktopServices()
{
    // Alarm sounds through Qt Multimedia; it checks the machine before each player it makes. The
    // media libraries come in with the first sound; where they cannot, sounds stay silent.
    SoundOutput::registerFactory([]() -> std::shared_ptr<SoundOutput> {
        QString error;
        const SoundEntryPoints* sound = soundModule.load(error);
        if (!sound) {
            VoltaroLogger::error(QStringLiteral("No sound output: ") + error, LogCategory::app);
            return nullptr;
        }
        return sound->createSoundOutput();
    });
}

} // namespace voltaro
