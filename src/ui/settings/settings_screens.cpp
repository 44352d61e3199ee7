#include "ui/settings/settings_screens.h"

#include "common/settings_store.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/settings/secret_settings_view.h"
#include "ui/settings/settings_view.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/tab_pages.h"

#include <QScrollArea>

namespace voltaro {

void registerSettingsScreens()
{
    TabPages::registerScreen(TabTag::settings,
        [](QWidget* parent) -> QWidget* { return new SettingsView(SettingsModel::defaultHooks(), parent); });
}

void renderSettingsScreenshots(ScreenshotSink& sink)
{
    {
        SettingsView view;
        view.resize(900, 2600);
        view.show();
        sink.save(&view, QStringLiteral("settings"));
        view.hide();
    }
    {
        SecretSettingsView panel;
        panel.resize(480, 760);
        panel.show();
        sink.save(&panel, QStringLiteral("settings-secret-panel"));
        panel.hide();
    }
}

} // namespace voltaro
