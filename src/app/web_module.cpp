#include "app/web_module.h"

#include "common/voltaro_logger.h"

#include <QCoreApplication>

namespace voltaro {

namespace {

const WebEntryPoints* loadWebModule(QString& error)
{
    if (const WebEntryPoints* linked = webModule.loaded())
        return linked;
    // The engine, as it is mapped, checks that the application asked for shared graphics
    // contexts; the module's first view sets them up (see FleetWebView::create).
    const bool shared = QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const WebEntryPoints* table = webModule.load(error);
    if (!table)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, shared);
    return table;
}

} // namespace

namespace WebModule {

void registerFleetWebView()
{
    FleetWebViews::registerFactory([](QWidget* parent, FleetWebViews::Unavailable* unavailable) -> FleetWebContent* {
        QString error;
        const WebEntryPoints* web = loadWebModule(error);
        if (!web) {
            VoltaroLogger::error(QStringLiteral("Fleet: ") + error, LogCategory::app);
            if (unavailable)
                *unavailable = {error, true};
            return nullptr;
        }
        return web->createFleetWebView(parent, unavailable);
    });
}

} // namespace WebModule

} // namespace voltaro
