// Linked like `voltaro` (the whole core, exported, none of the window or sound code): loads both
// modules as the executable does, every symbol resolved at once, and uses what they hand out.
// Exits non-zero, saying why, when a module cannot be loaded or does not work.
#include "app/gui_module.h"
#include "app/sound_module.h"
#include "platform/runtime/app_context.h"
#include "platform/system/sound_output.h"

#include <QCoreApplication>
#include <cstdio>

using namespace voltaro;

int main(int argc, char* argv[])
{
    // As `voltaro` does: the window code comes before the application.
    QString error;
    if (!GuiModule::load(error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    QCoreApplication app(argc, argv);
    ScopedAppContext context;
    const SoundEntryPoints* sound = SoundModule::load(error);
    if (!sound) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    // The bundled sounds are compiled into the sound module.
    const auto output = sound->createSoundOutput();
    if (!output || !output->bundledResource(QStringLiteral("bell"), QStringLiteral("wav"))) {
        std::fprintf(stderr, "the sound module has no bundled sounds\n");
        return 1;
    }
    std::puts("both modules loaded");
    return 0;
}
