#include "app/web_module.h"

#include "app/private_module.h"
#include "common/voltaro_logger.h"

#include <QCoreApplication>

namespace voltaro::WebModule {

namespace {

const WebEntryPoints* g_entryPoints = nullptr;

} // namespace

void provide(const WebEntryPoints* entryPoints)
{
    g_entryPoints = entryPoints;
}

const WebEntryPoints* load(QString& error)
{
    if (g_entryPoints)
        return g_entryPoints;
    // The engine, as it is mapped, checks that the application asked for shared graphics
    // contexts; the module's first view sets them up (see FleetWebView::create).
    const bool shared = QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const WebEntryPoints* table
        = loadModuleTable(g_entryPoints, kFileName, kEntrySymbol, kWebEntryPointsVersion, "web view", error);
    if (!table)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, shared);
    return table;
}

void registerFleetWebView()
{
    FleetWebViews::registerFactory([](QWidget* parent, FleetWebViews::Unavailable* unavailable) -> FleetWebContent* {
        QString error;
        const WebEntryPoints* web = load(error);
        if (!web) {
            VoltaroLogger::error(QStringLiteral("Fleet: ") + error, LogCategory::app);
            if (unavailable)
                *unavailable = {error, true};
            return nullptr;
        }
        return web->createFleetWebView(parent, unavailable);
    });
}

} // namespace voltaro::WebModule
