/*
 * Connects the log screens to the application and draws their sample pictures. The desktop
 * services go to the real screen, while the pictures use empty services, files in a temporary
 * folder and work that runs in the calling thread. The scenes run in order, and the last one
 * removes a file the earlier ones list.
 */
#include "ui/logs/logs_screens.h"

#include "platform/runtime/clock.h"
#include "platform/system/file_manager.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/logs/log_file_viewer.h"
#include "ui/logs/log_files_view.h"
#include "ui/settings/settings_view.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace voltaro {

LogSharingServices desktopLogSharingServices()
{
    LogSharingServices services;
    // Shared, because std::function copies what it captures: the file manager lives as long as the
    // last copy of the callback.
    auto fileManager = std::make_shared<FileManager>();
    services.showItems = [fileManager](const QList<QUrl>& items, std::function<void(bool)> done) {
        fileManager->showItems(items, std::move(done));
    };
    services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return services;
}

void registerLogsScreens()
{
    SettingsView::registerCover(QStringLiteral("logs"),
        [](QWidget* parent) { return new LogsView(desktopLogSharingServices(), nullptr, parent); });
}

namespace {

BackgroundRunner atOnce()
{
    // The work has finished when the runner returns, so a model given this runner needs no other
    // thread.
    return [](std::function<void()> work) { work(); };
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

void renderLogsScreenshots(ScreenshotSink& sink)
{
    // Removes the files when the function ends, so it has to outlive every scene below.
    QTemporaryDir folder;
    if (!folder.isValid())
        return;
    auto lines = [](int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral(
                "[2026-03-10 10:%1:05.120] INFO [BLE] Telemetry: 78% · 20.1 V · 1.52 A · passing power\n")
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .toUtf8();
        return text;
    };
    const QStringList names {QStringLiteral("voltaro_2026-03-10_10-00-05.log"),
        QStringLiteral("voltaro_2026-03-09_08-05-00.log"), QStringLiteral("notes.log")};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = folder.filePath(names[i]);
        // Integer division gives the three files 60, 30 and 20 lines, so their sizes differ.
        write(path, lines(60 / (i + 1)));
        paths << path;
    }

    {
        LogsView view(LogSharingServices {}, std::make_unique<LogFilesModel>(atOnce(), [paths] { return paths; }));
        view.resize(720, 760);
        view.show();
        sink.advance(0.5);
        sink.save(&view, QStringLiteral("logs"));
        view.hide();
    }
    {
        LogsView view(LogSharingServices {}, std::make_unique<LogFilesModel>(atOnce(), [] { return QStringList(); }));
        view.resize(720, 600);
        view.show();
        sink.advance(0.5);
        sink.save(&view, QStringLiteral("logs-empty"));
        view.hide();
    }
    {
        auto info = LogFileInfo::make(paths.front(), Clock::now());
        // Leaves out the viewer pictures; the two list pictures are already saved.
        if (!info)
            return;
        LogFileViewer viewer(*info, LogSharingServices {}, atOnce());
        viewer.resize(720, 760);
        viewer.show();
        sink.advance(1.0);
        sink.save(&viewer, QStringLiteral("log-viewer"));
        viewer.model().textDragged(LogFileViewerModel::dragThreshold);
        viewer.showFind();
        // Matches a single line of the first file: its 60 lines run from 10:00 to 10:59, one a
        // minute.
        viewer.findField()->setText(QStringLiteral("10:42"));
        viewer.findNext();
        sink.save(&viewer, QStringLiteral("log-viewer-find"));
        // Deleting the file under the open viewer makes the reload below fail, which gives the
        // error picture. It must stay after the other scenes.
        QFile::remove(paths.front());
        viewer.model().loadLogContent(false);
        sink.advance(0.2);
        sink.save(&viewer, QStringLiteral("log-viewer-error"));
        viewer.model().onDisappear();
        viewer.hide();
    }
}

} // namespace voltaro
