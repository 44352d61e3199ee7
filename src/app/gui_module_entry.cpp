// The window code's side of the table in gui_module.h.
#include "app/gui_module.h"

#include "app/window_session.h"
#include "ui/control/model/control_view_model.h"

#include <QApplication>

namespace voltaro {

namespace {

std::unique_ptr<QCoreApplication> createApplication(int& argc, char** argv)
{
    // No shared graphics contexts: they would map the graphics driver with the first window. The
    // fleet dashboard's web view, the one user, sets them up when it is first made.
    return std::make_unique<QApplication>(argc, argv);
}

std::shared_ptr<ControlViewModel> createControlViewModel()
{
    return std::make_shared<ControlViewModel>();
}

std::unique_ptr<WindowHost> startWindow(bool show)
{
    return WindowSession::start(show);
}

const GuiEntryPoints kEntryPoints {kGuiEntryPointsVersion, &createApplication, &createControlViewModel, &startWindow};

} // namespace

} // namespace voltaro

extern "C" const voltaro::GuiEntryPoints* voltaro_gui_entry_points()
{
    return &voltaro::kEntryPoints;
}
