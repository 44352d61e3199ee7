// Linked into the programs that carry the window, web view and sound code themselves (the screenshot
// renderer and the tests), never into the modules or the executable: the code is there from the
// start.
#include "app/gui_module.h"
#include "app/sound_module.h"
#include "app/web_module.h"

namespace {

[[maybe_unused]] const bool g_provided = [] {
    voltaro::GuiModule::provide(voltaro_gui_entry_points());
    voltaro::webModule.provide(voltaro_web_entry_points());
    voltaro::soundModule.provide(voltaro_sound_entry_points());
    return true;
}();

} // namespace
