// Test main: pins the time zone (one with daylight saving) and the C locale, and creates the Qt
// application object with the offscreen platform, so every test runs the same on any machine.
#include <QCoreApplication>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

// A test executable that needs more than QtCore (the widgets) defines this to make its own
// application object.
__attribute__((weak)) std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv);

int main(int argc, char** argv)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    setenv("LC_ALL", "C", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setlocale(LC_ALL, "C");
    auto app = makeTestApplication ? makeTestApplication(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    std::setlocale(LC_ALL, "C"); // Qt sets the locale from the environment; keep C
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
