#include "app/gui_module.h"

#include "app/private_module.h"

#include <cstdlib>
#include <cstring>

namespace voltaro::GuiModule {

namespace {

// The web view's module, loaded later, builds on the fleet screens in this one.
PrivateModule<GuiEntryPoints> g_module {
    kFileName, kEntrySymbol, kGuiEntryPointsVersion, "window", ModuleSymbols::shared};

} // namespace

bool wanted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--headless") == 0 || std::strcmp(arg, "ctl") == 0 || std::strcmp(arg, "--help") == 0
            || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--version") == 0)
            return false;
        // Simulated time as fast as possible runs without an event loop.
        if (std::strcmp(arg, "max") == 0 && i > 1 && std::strcmp(argv[i - 1], "--speed") == 0)
            return false;
    }
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("WAYLAND_DISPLAY") || set("DISPLAY") || set("QT_QPA_PLATFORM");
}

const GuiEntryPoints* entryPoints()
{
    return g_module.loaded();
}

void provide(const GuiEntryPoints* entryPoints)
{
    g_module.provide(entryPoints);
}

const GuiEntryPoints* load(QString& error)
{
    return g_module.load(error);
}

} // namespace voltaro::GuiModule
