/*
 * Runs the web view against the real engine and checks that its host filter stops a foreign
 * request. A local TCP server plays the other host and counts connections, while the page reports
 * the outcome of an image request through its title. Waits here are in real time, since the engine
 * works asynchronously.
 */
#include "support/virtual_time.h"
#include "ui/fleet_web/fleet_web_view.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Turns the asynchronous runJavaScript into a blocking call by running the event loop until the
// result arrives. After 20 seconds it gives an invalid QVariant, whose toString() is empty.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        return {};
    return result;
}

} // namespace

class FleetWebViewTest : public test::VirtualTimeTest { };

// One offscreen smoke test of the real engine: a private profile with our user agent, a blank page
// that loads, and a request to another host that the filter refuses before it leaves the process.
TEST_F(FleetWebViewTest, LoadsLocallyAndRefusesEveryOtherHost)
{
    if (const QString reason = FleetWebView::whyEngineCannotRun(); !reason.isEmpty())
        GTEST_SKIP() << "the web engine cannot run here: " << reason.toStdString();
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&elsewhere, &QTcpServer::newConnection, [&] { ++connections; });

    FleetWebView view(QStringLiteral("fleet.voltaro.test"), QStringLiteral("VoltaroApp/9.9"));
    EXPECT_TRUE(view.profile()->isOffTheRecord());
    view.resize(640, 480);
    // Qualified because FleetWebView's own show(url, callbacks) hides the one without arguments.
    view.QWidget::show();
    bool loaded = false;
    bool failed = false;
    FleetDashboardModel::WebCallbacks reports;
    reports.onPageLoaded = [&] { loaded = true; };
    reports.onPageFailed = [&](const QString&) { failed = true; };
    view.show(QUrl(QStringLiteral("about:blank")), reports);
    if (!QTest::qWaitFor([&] { return loaded || failed; }, 30000))
        GTEST_SKIP() << "the web engine did not start in this environment (no renderer within 30 s)";
    ASSERT_TRUE(loaded);

    auto* page = view.view()->page();
    EXPECT_EQ(evaluate(page, QStringLiteral("navigator.userAgent")).toString(), QStringLiteral("VoltaroApp/9.9"));
    const QString target = QStringLiteral("http://127.0.0.1:%1/tracker.png").arg(elsewhere.serverPort());
    // The trailing "true" ends the script at once; the image's result comes later, through the
    // title.
    evaluate(page,
        QStringLiteral("var i = new Image(); i.onerror = function() { document.title = 'refused'; };"
                       "i.onload = function() { document.title = 'loaded'; }; i.src = '%1'; true")
            .arg(target));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !page->title().isEmpty() && page->title() != QLatin1String("about:blank"); }, 20000));
    EXPECT_EQ(page->title(), QStringLiteral("refused"));
    // An image error alone would also follow a failed connection. Handling queued events first
    // lets a connection that did arrive be counted before zero is expected.
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0);
}
