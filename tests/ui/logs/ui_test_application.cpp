// The widget tests need a QApplication (offscreen, set by the test main).
#include <QApplication>
#include <memory>

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}
