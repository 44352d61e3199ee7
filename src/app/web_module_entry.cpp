// The web view's side of the table in web_module.h.
#include "app/web_module.h"

#include "ui/fleet_web/fleet_web_view.h"

namespace voltaro {

namespace {

const WebEntryPoints kEntryPoints {kWebEntryPointsVersion, &FleetWebView::create};

} // namespace

} // namespace voltaro

extern "C" const voltaro::WebEntryPoints* voltaro_web_entry_points()
{
    return &voltaro::kEntryPoints;
}
