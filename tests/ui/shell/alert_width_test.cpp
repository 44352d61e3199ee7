#include "shell_fixture.h"
#include "ui/shell/presentation_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// A window manager shows a dialog's title in its title bar beside the window's icon and its
// buttons, and cuts what has no room ("Unk… ink"): an alert is as wide as its title set bold in
// the title bar's font, with at least the room of four squares as tall as that text beside it.
TEST(AlertWidthTest, AnAlertIsWideEnoughForItsTitleInTheTitleBar)
{
    QWidget window;
    auto* host = new PresentationHost(new QWidget, &window);
    (new QVBoxLayout(&window))->addWidget(host);
    window.resize(700, 500);
    window.show();
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    for (const QString& title : {QStringLiteral("Unknown Link"), QStringLiteral("Reset Device to Factory Defaults")}) {
        host->alert(title, QStringLiteral("OK?"), {{QStringLiteral("OK"), false, {}, true}});
        auto* box = window.findChild<QMessageBox*>();
        ASSERT_TRUE(box && QTest::qWaitForWindowExposed(box));
        EXPECT_GE(box->width(), metrics.horizontalAdvance(title) + 4 * metrics.height()) << title.toStdString();
        box->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
