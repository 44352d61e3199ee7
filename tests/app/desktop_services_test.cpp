/*
 * Checks that the shared sound output is silent by default and is Qt's once the desktop services
 * are registered.
 */
#include "app/desktop_services.h"

#include "platform/runtime/app_context.h"
#include "platform/system/qt_sound/qt_sound_output.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

TEST(DesktopServices, TheExecutableSoundsThroughQtMultimedia)
{
    {
        ScopedAppContext context;
        EXPECT_NE(dynamic_cast<SilentSoundOutput*>(&SoundOutput::shared()), nullptr) << "tests stay silent";
    }
    registerDesktopServices();
    {
        ScopedAppContext context;
        EXPECT_NE(dynamic_cast<QtSoundOutput*>(&SoundOutput::shared()), nullptr);
    }
    // The registration outlives both contexts; left set, it would reach later tests in this
    // process.
    SoundOutput::registerFactory(nullptr);
}

} // namespace
} // namespace voltaro
