// The web view needs a QApplication whose graphics contexts it can share, set up before the
// application exists. The engine's sandbox cannot run as root (containers): for this test only,
// which loads nothing but a blank page and a loopback address, it runs without it.
#include <QApplication>
#include <memory>
#include <unistd.h>

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv)
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --single-process-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return std::make_unique<QApplication>(argc, argv);
}
