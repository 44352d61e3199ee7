// The widget tests need a QApplication. This one runs on offscreen screens of ordinary laptops,
// 1366x768 and 1280x720, and on a 1920x1080 one at twice the scale (960x540 in the window's pixels),
// so windows and dialogs meet the limits those screens set.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <memory>
#include <unistd.h>

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv)
{
    const QString config = QDir::temp().filePath(QStringLiteral("voltaro-laptop-screens-%1.json").arg(getpid()));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(R"({"screens": [
            {"name": "laptop-1366", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96},
            {"name": "laptop-1280", "x": 1366, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96},
            {"name": "scaled-1920", "x": 2646, "y": 0, "width": 960, "height": 540, "logicalDpi": 96}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + config.toLocal8Bit());
    auto app = std::make_unique<QApplication>(argc, argv);
    QFile::remove(config);
    return app;
}
