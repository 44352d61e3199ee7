// Renders the real widgets, offscreen, in fixed states, light and dark, to PNG files named after
// what they show. The window states come from the simulated dongle and laptop, in virtual time.
//
//     voltaro-screenshots <output folder>
#include "app/composition_root.h"
#include "app/screens.h"
#include "app/simulation_rig.h"
#include "ble/bluetooth_permission_monitor.h"
#include "common/app_preferences.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/virtual_runtime.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/user_defaults.h"
#include "ui/kit/glass_card.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/info_badge.h"
#include "ui/kit/message_views.h"
#include "ui/kit/popup_card_frame.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/kit/theme.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"
#include "ui/shell/launch_screen.h"
#include "ui/shell/main_window.h"
#include "ui/shell/menu_bar_actions.h"
#include "ui/shell/presentation_host.h"
#include "ui/shell/tray_menu.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

using namespace voltaro;

namespace {

QString g_out;
// Borrowed from main(), where the runtime lives on the stack. settle() and Sink use it without a
// test, so it has to be set before the first picture.
VirtualRuntime* g_runtime = nullptr;
// Counts only files that were really written; the exit code depends on it.
int g_written = 0;

// Deleted widgets, Qt events and virtual timers can each create work for the others, so they are
// drained in several rounds. The number of rounds is fixed, so something that keeps posting work
// cannot hang the program.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        // Without a running event loop, processEvents() leaves objects given to deleteLater()
        // alone, so these events are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        g_runtime->runPending();
    }
}

// Takes a bare name and adds folder, scheme and extension: "toast" becomes toast-light.png or
// toast-dark.png. The scheme is the one in force at the moment of saving, so the same calls can
// run once for each appearance.
void save(QWidget* widget, const QString& name)
{
    settle();
    const QString scheme = Theme::shared().isDark() ? QStringLiteral("dark") : QStringLiteral("light");
    const QString path = g_out + QLatin1Char('/') + name + QLatin1Char('-') + scheme + QStringLiteral(".png");
    // A picture that cannot be written is reported, and the run goes on with the next.
    if (widget->grab().save(path))
        ++g_written;
    else
        std::fprintf(stderr, "voltaro-screenshots: could not write %s\n", path.toUtf8().constData());
}

// Lends the two helpers of this program to renderScreenScreenshots(), which draws the remaining
// screens.
class Sink : public ScreenshotSink {
public:
    // The leading colons matter: a plain save() here would call this method again without end.
    void save(QWidget* widget, const QString& name) override { ::save(widget, name); }
    // Moves virtual time only; nothing really waits.
    void advance(double seconds) override { g_runtime->advance(seconds); }
};

// A plain background panel that holds kit components the way a screen would.
std::unique_ptr<QWidget> panel(QSize size)
{
    // The caller owns the panel. Widgets placed in its layout become its children and are deleted
    // with it.
    auto w = std::make_unique<QWidget>();
    w->setAutoFillBackground(true);
    w->resize(size);
    return w;
}

// Each block builds its own panel, shows it, saves it and lets it go at the end of the scope, so
// no picture depends on an earlier one. It runs once for each appearance.
void renderKit()
{
    // Fetched on each call, after main() has set the theme, so that the accent colours match the
    // scheme being drawn.
    const Palette& p = Palette::current();
    {
        auto w = panel({520, 200});
        auto* l = new QVBoxLayout(w.get());
        l->setContentsMargins(24, 24, 24, 24);
        auto* card = new GlassCard(16, p.blue, w.get());
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(20, 16, 20, 16);
        auto* t = new QLabel(QStringLiteral("Charging paused at 80%"), card);
        QFont f = t->font();
        f.setPixelSize(18);
        f.setBold(true);
        t->setFont(f);
        inner->addWidget(t);
        inner->addWidget(new QLabel(QStringLiteral("Resumes when the battery drops to 77%."), card));
        l->addWidget(card);
        w->show();
        save(w.get(), QStringLiteral("kit-glass-card"));
    }
    {
        auto w = panel({720, 340});
        auto* l = new QVBoxLayout(w.get());
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(
            new ScreenHeader(ScreenHeader::control(QStringLiteral("Monitor and manage your device charging"))));
        // Starts from the settings preset and replaces single fields, which has to happen before
        // the header is constructed from it.
        auto logs = ScreenHeader::settings(QStringLiteral("Debug logs from Voltaro sessions"));
        logs.icon = QStringLiteral("doc.text.fill");
        logs.title = QStringLiteral("Logs");
        logs.gradientColors = {p.green, p.blue};
        logs.showBackButton = true;
        l->addWidget(new ScreenHeader(logs));
        auto* compact
            = new ScreenHeader(ScreenHeader::hardwareMode(QStringLiteral("Configure hardware-level charging control")));
        // The size classes are given by hand, for a window of 1000 by 450, since the panel holding
        // this header is only 720 by 340.
        compact->setSizeClasses(SizeClasses::forSize({1000, 450}));
        l->addWidget(compact);
        l->addStretch(1);
        w->show();
        save(w.get(), QStringLiteral("kit-screen-header"));
    }
    {
        auto w = panel({560, 420});
        auto* l = new QVBoxLayout(w.get());
        l->setContentsMargins(24, 16, 24, 16);
        l->addWidget(new UnifiedButton(QStringLiteral("Start Scanning"), QStringLiteral("magnifyingglass"), p.blue,
            UnifiedButton::Style::primary, UnifiedButton::Size::large));
        l->addWidget(
            new UnifiedButton(QStringLiteral("Known Devices"), QStringLiteral("antenna.radiowaves.left.and.right"),
                p.blue, UnifiedButton::Style::secondary, UnifiedButton::Size::medium));
        l->addWidget(new UnifiedButton(QStringLiteral("Delete All Logs"), {}, p.blue, UnifiedButton::Style::destructive,
            UnifiedButton::Size::medium));
        l->addWidget(new UnifiedButton(
            QStringLiteral("Cancel"), {}, p.blue, UnifiedButton::Style::ghost, UnifiedButton::Size::small));
        // The longest label in the smallest size: within the margins 512 of the panel's 560 pixels
        // are left for it.
        auto* focused = new UnifiedButton(QStringLiteral("Check for firmware updates on every connected dongle"), {},
            p.green, UnifiedButton::Style::primary, UnifiedButton::Size::small);
        l->addWidget(focused);
        w->show();
        // Focus is given explicitly, so the picture does not depend on which widget the window
        // would choose.
        focused->setFocus();
        save(w.get(), QStringLiteral("kit-buttons"));
    }
    {
        auto w = panel({420, 140});
        auto* l = new QHBoxLayout(w.get());
        l->setContentsMargins(24, 24, 24, 24);
        l->addWidget(new InfoBadge(QStringLiteral("Battery"), QStringLiteral("76%")));
        l->addWidget(new InfoBadge(QStringLiteral("Power"), QStringLiteral("31.4 W")));
        w->show();
        save(w.get(), QStringLiteral("kit-info-badge"));
    }
    {
        auto w = panel({520, 200});
        auto* l = new QVBoxLayout(w.get());
        l->setContentsMargins(0, 0, 0, 16);
        l->addWidget(new ErrorBannerView(QStringLiteral("The dongle did not answer. Check that it is plugged in.")));
        // The stretch takes the spare height, which leaves the banner at the top and pushes the
        // toast to the bottom.
        l->addStretch(1);
        auto* toast = new ToastView(QStringLiteral("Charge limit set to 80%"));
        l->addWidget(toast, 0, Qt::AlignHCenter);
        w->show();
        save(w.get(), QStringLiteral("kit-error-banner-and-toast"));
    }
    {
        auto w = panel({560, 520});
        auto* l = new QVBoxLayout(w.get());
        l->setContentsMargins(16, 16, 16, 16);
        // Static, so that the getters and setters can use them without a capture and they outlive
        // the cards. They also keep their values from one appearance to the next.
        static bool on = true;
        static bool off = false;
        l->addWidget(new ToggleCard(QStringLiteral("timer"), QStringLiteral("Smart Scheduler"),
            QStringLiteral("Charge to the base level, top up before you leave."),
            {[] { return on; }, [](const bool& v) { on = v; }}, false, p.blue, {}));
        l->addWidget(new ToggleCard(QStringLiteral("cpu"), QStringLiteral("Hardware Limiter"),
            QStringLiteral("The dongle keeps the limit on its own."),
            {[] { return off; }, [](const bool& v) { off = v; }}, false, p.orange, {}));
        // The setter of this card does nothing, so the card goes on reading "off" whatever it is
        // told.
        l->addWidget(new ToggleCard(QStringLiteral("bolt.fill"), QStringLiteral("Fast Charging"),
            QStringLiteral("Needs a dongle with USB Power Delivery."), {[] { return off; }, [](const bool&) {}}, true,
            p.green, {}));
        l->addStretch(1);
        w->show();
        save(w.get(), QStringLiteral("kit-toggle-card"));
    }
}

// The content comes back without a parent; the caller has to pass it on to something that owns it.
QWidget* popupContent()
{
    auto* content = new QWidget();
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(12);
    // The configuration is adjusted in a lambda because the header takes it in its constructor.
    // The popup has a surface of its own, so the header's background is turned off.
    l->addWidget(new ScreenHeader([] {
        auto c = ScreenHeader::control(QStringLiteral("Voltage, current and power of the charger"));
        c.title = QStringLiteral("Power");
        c.showBackground = false;
        return c;
    }()));
    auto* row = new QHBoxLayout();
    row->addWidget(new InfoBadge(QStringLiteral("Voltage"), QStringLiteral("20.1 V")));
    row->addWidget(new InfoBadge(QStringLiteral("Current"), QStringLiteral("1.56 A")));
    l->addLayout(row);
    l->addWidget(new UnifiedButton(QStringLiteral("Close"), {}, Palette::current().blue,
        UnifiedButton::Style::secondary, UnifiedButton::Size::medium));
    return content;
}

// Draws the launch screen, the main window and the tray menu in turn. Preferences changed here are
// still in place when the second appearance is drawn, so each block sets the ones it needs before
// it builds its window.
void renderShell(SimulationRig& rig)
{
    // The number is the index sent to the window, the text a part of the file name. The order of
    // the list is only that of the pictures: schedule, 4, comes before settings, 3.
    const std::pair<int, const char*> tabs[]
        = {{0, "scan"}, {1, "control"}, {2, "hw-mode"}, {4, "schedule"}, {3, "settings"}, {5, "help"}};
    {
        auto& prefs = AppPreferencesManager::shared();
        AppPreferences p = prefs.preferences.get();
        p.showLaunchScreen = true;
        prefs.preferences.set(p);
        LaunchScreen launch(false);
        launch.resize(1280, 800);
        launch.show();
        // Two virtual seconds give the screen's timers a chance to run before the first picture.
        g_runtime->advance(2);
        save(&launch, QStringLiteral("first-launch"));
        // Moves five cards on from the start; the small-window picture below shows the same card
        // after a resize.
        for (int i = 0; i < 5; ++i)
            launch.model().showNextCard();
        save(&launch, QStringLiteral("first-launch-product-card"));
        launch.resize(560, 640);
        save(&launch, QStringLiteral("first-launch-small-window"));
    }
    {
        // The launch screen was switched on above, so it is switched off again before the main
        // window is built.
        auto& prefs = AppPreferencesManager::shared();
        AppPreferences p = prefs.preferences.get();
        p.showLaunchScreen = false;
        prefs.preferences.set(p);
        // The fleet introduction has pictures of its own; here the tabs are shown without it.
        UserDefaults::standard().set(QStringLiteral("fleet_intro_shown"), true);
        MainWindow window(MainWindow::Options {{}, {}, false, {}, {}, {}});
        window.resize(1000, 700);
        window.show();
        for (const auto& [tag, name] : tabs) {
            // Tabs are changed by notification, so the window has to exist already. save() settles
            // the queues first, and the new tab is in place when the picture is taken.
            NotificationCenter::shared().post(
                QStringLiteral("switchTabBarIndex"), UserInfo {{QStringLiteral("index"), tag}});
            save(&window, QStringLiteral("main-window-") + QLatin1String(name));
        }
        // The control tab from the smallest window up: the composition follows the room.
        NotificationCenter::shared().post(QStringLiteral("switchTabBarIndex"), UserInfo {{QStringLiteral("index"), 1}});
        for (const QSize size :
            {QSize(480, 300), QSize(700, 520), QSize(900, 480), QSize(1000, 700), QSize(1280, 800), QSize(1440, 900)}) {
            // The size goes into the name, as in main-window-control-480x300-light.png, so the
            // pictures do not overwrite each other.
            window.resize(size);
            save(&window, QStringLiteral("main-window-control-%1x%2").arg(size.width()).arg(size.height()));
        }
        // Back to the usual size and the scan tab, as the loop above left the window at its
        // largest on the control tab.
        window.resize(1000, 700);
        NotificationCenter::shared().post(QStringLiteral("switchTabBarIndex"), UserInfo {{QStringLiteral("index"), 0}});
        // The monitor is shared by the whole program. Its value is kept here and restored after
        // the two banners, or later pictures would still show Bluetooth as denied.
        const auto availability = BluetoothPermissionMonitor::shared().availability.get();
        BluetoothPermissionMonitor::shared().availability.set(BluetoothAvailability::bluetoothOff);
        save(&window, QStringLiteral("bluetooth-off-banner"));
        BluetoothPermissionMonitor::shared().availability.set(BluetoothAvailability::permissionDenied);
        save(&window, QStringLiteral("bluetooth-permission-banner"));
        BluetoothPermissionMonitor::shared().availability.set(availability);

        window.host()->showPopup(popupContent());
        save(&window, QStringLiteral("popup"));
        // Closed before the toast is shown, so that the popup is not in the next picture.
        window.host()->closePopup();
        window.host()->showToast(QStringLiteral("Charge limit set to 80%"));
        save(&window, QStringLiteral("toast"));
    }
    {
        // The menu is drawn without being opened, so it has to be filled and given its size by
        // hand.
        TrayMenu tray({});
        tray.rebuild(MenuBarActions::shared().snapshot());
        QMenu* menu = tray.menu();
        menu->adjustSize();
        save(menu, QStringLiteral("tray-menu"));
    }
    (void)rig;
}

} // namespace

// Builds a complete application on virtual time, draws everything once per appearance and takes it
// apart again. Setup and teardown mirror each other: the runtime is installed before the graph is
// built and replaced only after the graph is gone.
int main(int argc, char* argv[])
{
    // Has to come before the QApplication, which picks its platform plugin when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    QDir().mkpath(g_out);
    // Drops the console output of the application; the results below are printed directly.
    setConsoleSink([](const QString&) {});

    // Keeps this run's files apart from the user's own. The root is redirected before the graph is
    // built and the settings are read.
    QTemporaryDir data;
    AppDirectories::setOverrideRoot(data.path());
    VirtualRuntime runtime;
    g_runtime = &runtime;
    // The former runtime is remembered, because this one is a local object and must not stay
    // installed after main() ends.
    Runtime* previous = Runtime::install(&runtime);
    {
        ScopedAppContext context;
        CompositionRoot graph(Backends::simulated());
        graph.build();
        registerScreens();
        SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
        SimulationRig::Options options;
        options.startLevel = 64;
        auto rig = SimulationRig::create(options, graph);
        rig->start();
        MainEngineService::shared().start();
        // Waits up to 120 virtual seconds for a running engine, testing first that there is one at
        // all. If the time runs out, the pictures are still taken, in whatever state has been
        // reached.
        for (int i = 0; i < 120 && !(rig->engine() && rig->engine()->controlEngineRunning.get()); ++i)
            runtime.advance(1);
        runtime.advance(5);

        // Both appearances use the same connection, and virtual time goes on between them, so
        // readings in the dark pictures may differ from those in the light ones.
        for (const char* scheme : {"light", "dark"}) {
            // The window follows the stored appearance, as it does for the user.
            auto& prefs = AppPreferencesManager::shared();
            AppPreferences p = prefs.preferences.get();
            p.desktopAppearance = QString::fromLatin1(scheme);
            prefs.preferences.set(p);
            // The theme is also set directly, so the change does not depend on something watching
            // the preference.
            Theme::shared().setPreference(p.desktopAppearance);
            renderKit();
            renderShell(*rig);
            Sink sink;
            renderScreenScreenshots(sink);
        }
        // The service stops while its simulated partner is still there, and pending work runs
        // while both exist. The rig then goes before the graph it was created with.
        MainEngineService::shared().stop();
        rig->stop();
        runtime.runPending();
        rig.reset();
        graph.teardown();
    }
    Runtime::install(previous);
    // The log's last lines reach its folder before the temporary folder goes.
    VoltaroLogger::flush();
    std::printf("voltaro-screenshots: %d pictures in %s\n", g_written, g_out.toUtf8().constData());
    // Missing icons are only reported; they do not change the exit code.
    for (const QString& name : IconRegistry::unknownNames())
        std::fprintf(stderr, "voltaro-screenshots: no icon draws the symbol \"%s\"\n", name.toUtf8().constData());
    // One written picture is enough for success: forty written and three failed still gives 0.
    return g_written > 0 ? 0 : 1;
}
