// Linked like `voltaro` (the whole core, exported, none of the window, web or sound code): loads
// the modules as the executable does, every symbol resolved at once, and uses what they hand out.
// Exits non-zero, saying why, when a module cannot be loaded or does not work.
#include "app/gui_module.h"
#include "app/private_module.h"
#include "app/sound_module.h"
#include "app/web_module.h"
#include "platform/runtime/app_context.h"
#include "platform/system/sound_output.h"

#include <QCoreApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QTimer>
#include <cstdio>
#include <dlfcn.h>

using namespace voltaro;

namespace {

int failed(const QString& why)
{
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    return 1;
}

// Whether a library whose file name holds `name` is mapped into this process.
bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

int main(int argc, char* argv[])
{
    // As `voltaro` does: the window code comes before the application.
    QString error;
    const GuiEntryPoints* gui = GuiModule::load(error);
    if (!gui)
        return failed(error);
    const auto app = gui->createApplication(argc, argv);
    ScopedAppContext context;
    const SoundEntryPoints* sound = soundModule.load(error);
    if (!sound)
        return failed(error);
    // The bundled sounds are compiled into the sound module.
    const auto output = sound->createSoundOutput();
    if (!output || !output->bundledResource(QStringLiteral("bell"), QStringLiteral("wav")))
        return failed(QStringLiteral("the sound module has no bundled sounds"));

    // The web engine and its graphics contexts wait for the fleet dashboard's first web view.
    if (mapped("libQt6WebEngineCore") || QOpenGLContext::globalShareContext())
        return failed(QStringLiteral("the web engine is there before the web view is"));
    // The window code's loader of the web view's module, as the dashboard uses it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const WebEntryPoints* web = webModule.load(error);
    if (!web)
        return failed(error);
    FleetWebViews::Unavailable unavailable;
    std::unique_ptr<FleetWebContent> view(web->createFleetWebView(nullptr, &unavailable));
    if (!view)
        return failed(QStringLiteral("the web module made no view: ") + unavailable.reason);
    if (!QOpenGLContext::globalShareContext())
        return failed(QStringLiteral("the web view's graphics contexts were not set up"));
    // The engine runs late in the application's life: a page loads.
    bool loaded = false;
    QString failure;
    FleetDashboardModel::WebCallbacks reports;
    reports.onPageLoaded = [&] {
        loaded = true;
        QCoreApplication::quit();
    };
    reports.onPageFailed = [&](const QString& why) {
        failure = why;
        QCoreApplication::quit();
    };
    view->resize(320, 240);
    view->QWidget::show();
    view->show(QUrl(QStringLiteral("about:blank")), reports);
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    if (!loaded)
        return failed(failure.isEmpty() ? QStringLiteral("the web view loaded no page within 60 s") : failure);
    std::puts("every module loaded");
    return 0;
}
