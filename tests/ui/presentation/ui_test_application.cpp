// The widget tests need a QApplication. This one runs on two offscreen screens of ordinary laptops,
// 1366x768 and 1280x720, so windows and dialogs meet the limits those screens set.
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
            {"name": "laptop-1280", "x": 1366, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + config.toLocal8Bit());
    auto app = std::make_unique<QApplication>(argc, argv);
    QFile::remove(config);
    return app;
}
