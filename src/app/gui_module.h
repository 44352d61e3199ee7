#pragma once

#include <QString>
#include <memory>

class QCoreApplication;

namespace voltaro {

class ControlViewModel;
struct ShellHooks;

// The window and the tray while they are up, as the runners see them.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // What the application's launch and life cycle ask of the window.
    virtual void installHooks(ShellHooks& hooks) = 0;
};

// What the window code (widgets, charts, the web view, every screen) offers the rest of the
// program. The `voltaro` executable keeps it in a module of its own and loads it only when a window
// is about to come up, so that headless and command-line runs never map the GUI libraries; the
// screenshot renderer and the test programs link it in.
struct GuiEntryPoints {
    // The layout of this table; a module built for another one is refused.
    int version;
    // The widget application, with the attributes the window needs set before it exists.
    std::unique_ptr<QCoreApplication> (*createApplication)(int& argc, char** argv);
    // The control screen's model, shared by the screen and the tray menu.
    std::shared_ptr<ControlViewModel> (*createControlViewModel)();
    // Opens the tray and the window (shown at once when `show`); null without a widget application.
    std::unique_ptr<WindowHost> (*startWindow)(bool show);
};

inline constexpr int kGuiEntryPointsVersion = 1;

namespace GuiModule {

// The module's file name, and the one symbol the executable resolves in it.
inline constexpr const char* kFileName = "voltaro-gui.so";
inline constexpr const char* kEntrySymbol = "voltaro_gui_entry_points";

// Whether this start should open a window: a display to show it on and no --headless.
bool wanted(int argc, char** argv);

// The window code when it is loaded or linked in; null otherwise (no window can come up).
const GuiEntryPoints* entryPoints();

// Loads the module once (see resolvePrivateModule). Null on failure, with `error` naming the path
// and the loader's reason.
const GuiEntryPoints* load(QString& error);

// For programs that link the window code in.
void provide(const GuiEntryPoints* entryPoints);

} // namespace GuiModule

} // namespace voltaro

// The module's entry point: its table, never null.
extern "C" const voltaro::GuiEntryPoints* voltaro_gui_entry_points();
