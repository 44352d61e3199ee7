#pragma once

#include "app/private_module.h"
#include "ui/fleet/fleet_web_content.h"

#include <QString>

namespace voltaro {

// What the web view's code (the web engine and the graphics driver it brings in) offers the window
// code. The `voltaro` executable keeps it in a module of its own, loaded when the fleet dashboard
// first shows its web view, so that a window that never shows it maps none of that; the screenshot
// renderer and the test programs link it in.
struct WebEntryPoints {
    // The layout of this table; a module built for another one is refused.
    int version;
    // The dashboard's web view, or null with `unavailable` saying why (see FleetWebViews).
    FleetWebContent* (*createFleetWebView)(QWidget* parent, FleetWebViews::Unavailable* unavailable);
};

inline constexpr int kWebEntryPointsVersion = 1;

// The web view's code, loaded when the dashboard makes its first view (see PrivateModule), after
// the application asked for shared graphics contexts (registerFleetWebView's factory does).
inline PrivateModule<WebEntryPoints> webModule {
    "voltaro-web.so", "voltaro_web_entry_points", kWebEntryPointsVersion, "web view"};

namespace WebModule {

// Registers with the dashboard sheet a factory that loads the module when the first view is made;
// where it cannot be loaded, the sheet opens the dashboard in the system browser.
void registerFleetWebView();

} // namespace WebModule

} // namespace voltaro

// The module's entry point: its table, never null.
extern "C" const voltaro::WebEntryPoints* voltaro_web_entry_points();
