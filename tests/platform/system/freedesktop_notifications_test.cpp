// The notification backend against a stand-in notification server on a private bus.
#include "platform/system/freedesktop_notifications.h"

#include "support/private_bus.h"
#include "support/virtual_time.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// The parts of org.freedesktop.Notifications the backend calls, recording what it receives.
class StandInServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One received Notify, with its arguments kept as they came off the bus, except the last
    // integer, which is dropped.
    struct Call {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint replaces;
    };
    std::vector<Call> calls;
    // Ids in order of arrival, repeats included, so closing the same notification twice would
    // show.
    std::vector<uint> closed;

public Q_SLOTS:
    void CloseNotification(uint id) { closed.push_back(id); }
    uint Notify(const QString& appName, uint replaces, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int)
    {
        calls.push_back({appName, appIcon, summary, body, actions, hints, replaces});
        // The size is read after the push, so the first call is answered with 101 and the second
        // with 102; the tests below rely on these ids. The replaced id is recorded but does not
        // affect the answer.
        return static_cast<uint>(100 + calls.size());
    }
    // Qt sends the return value and the three non-const reference parameters back together as the
    // reply's four output values, so their order is part of the D-Bus signature.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }
};

class FreedesktopNotificationsTest : public test::VirtualTimeTest {
protected:
    void SetUp() override
    {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus_.start(why)) << why.toStdString();
        client_ = &bus_.client();
        server_ = &bus_.server();
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp skipped or failed, and server_ is then still null.
        if (server_)
            server_->unregisterService(FreedesktopNotifications::kService);
        bus_.stop();
    }

    // Kept out of SetUp so that a test can begin on a bus where nobody serves notifications. The
    // object is registered before the name, so a client that sees the name can already call it.
    void serve()
    {
        ASSERT_TRUE(
            server_->registerObject(FreedesktopNotifications::kPath, &standIn_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server_->registerService(FreedesktopNotifications::kService));
    }

    // Bus traffic is real inter-process messaging: wait for it, bounded, while running the main queue.
    static bool waitFor(const std::function<bool()>& condition) { return test::PrivateBus::waitFor(condition); }

    // Sends the signal a server emits when the user picks an action. The id is not checked against
    // the recorded calls, so a test can also name a notification the backend never sent.
    void emitActionInvoked(uint id, const QString& action)
    {
        auto signal = QDBusMessage::createSignal(
            FreedesktopNotifications::kPath, FreedesktopNotifications::kInterface, QStringLiteral("ActionInvoked"));
        signal << id << action;
        server_->send(signal);
    }

    test::PrivateBus bus_ {QStringLiteral("notifications")};
    // Both point into bus_ and stay null until it has started.
    QDBusConnection* client_ = nullptr;
    QDBusConnection* server_ = nullptr;
    StandInServer standIn_;
};

TEST_F(FreedesktopNotificationsTest, AuthorizationNeedsAnAnsweringServer)
{
    // serve() has not run yet, so the first half of this test talks to a bus without a
    // notification server.
    FreedesktopNotifications center(*client_);
    std::optional<bool> granted;
    center.requestAuthorization([&](bool g, std::optional<QString>) { granted = g; });
    ASSERT_TRUE(waitFor([&] { return granted.has_value(); }));
    EXPECT_FALSE(*granted) << "nobody serves notifications yet";
    EXPECT_TRUE(center.serviceMissing());
    // A notification finds nobody either, and says why.
    std::optional<std::optional<QString>> shown;
    NotificationRequest request;
    request.identifier = QStringLiteral("floor");
    request.content.title = QStringLiteral("Battery low");
    center.add(request, [&](std::optional<QString> error) { shown = error; });
    ASSERT_TRUE(waitFor([&] { return shown.has_value(); }));
    // Two layers: the outer optional says that the callback ran, the inner one holds the error
    // text. Only an inner value means the delivery failed.
    EXPECT_TRUE(shown->has_value());
    EXPECT_TRUE(center.serviceMissing());

    // The server appears while the same center lives on, so an earlier "missing" must not stick:
    // the next request has to ask again.
    serve();
    // Without the reset the wait below would end at once on the old answer.
    granted.reset();
    center.requestAuthorization([&](bool g, std::optional<QString>) { granted = g; });
    ASSERT_TRUE(waitFor([&] { return granted.has_value(); }));
    EXPECT_TRUE(*granted);
    EXPECT_FALSE(center.serviceMissing()) << "one answers now";
}

TEST_F(FreedesktopNotificationsTest, DeliversWithActionsAndReturnsTheAnswer)
{
    serve();
    FreedesktopNotifications center(*client_);
    center.registerCategory({QStringLiteral("ALARM"),
        {{QStringLiteral("CHECK"), QStringLiteral("Check Battery"), true},
            {QStringLiteral("STOP"), QStringLiteral("Disable Alarm")}}});
    std::vector<QString> presented;
    std::vector<NotificationResponse> responses;
    center.setPresentationHandler([&](const NotificationRequest& r) { presented.push_back(r.identifier); });
    center.setResponseHandler([&](const NotificationResponse& r) { responses.push_back(r); });

    NotificationRequest request;
    request.identifier = QStringLiteral("alarm.now");
    // The title starts with a space on purpose; the summary and the default action's label are
    // expected without it.
    request.content = {
        QStringLiteral(" Target Charge Reached"), QStringLiteral("Body"), true, std::nullopt, QStringLiteral("ALARM")};
    bool completed = false;
    // Starts with a value, so finding it empty afterwards proves that the callback reported no
    // error.
    std::optional<QString> error = QStringLiteral("not called");
    center.add(request, [&](std::optional<QString> e) {
        completed = true;
        error = e;
    });
    ASSERT_TRUE(waitFor([&] { return completed; }));
    EXPECT_EQ(error, std::nullopt);
    ASSERT_EQ(standIn_.calls.size(), 1u);
    const auto& call = standIn_.calls[0];
    EXPECT_EQ(call.summary, QStringLiteral("Target Charge Reached"));
    EXPECT_EQ(call.body, QStringLiteral("Body"));
    // The actions form one flat list of key and label in turn. The pair for clicking the
    // notification itself comes first, labelled with the trimmed title, then the category's
    // actions in the order they were registered.
    EXPECT_EQ(call.actions,
        (QStringList {QStringLiteral("default"), QStringLiteral("Target Charge Reached"), QStringLiteral("CHECK"),
            QStringLiteral("Check Battery"), QStringLiteral("STOP"), QStringLiteral("Disable Alarm")}));
    EXPECT_FALSE(call.hints.contains(QStringLiteral("suppress-sound")));
    // The desktop finds the application's entry and its icon, to group and style what it shows.
    EXPECT_EQ(call.appName, QStringLiteral("Voltaro"));
    EXPECT_EQ(call.appIcon, QStringLiteral("com.voltaro.app"));
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.voltaro.app"));
    // Checked right after completion: the presentation handler has run by then, and only once for
    // this request.
    EXPECT_EQ(presented, std::vector<QString> {QStringLiteral("alarm.now")});

    emitActionInvoked(101, QStringLiteral("STOP"));
    emitActionInvoked(999, QStringLiteral("STOP")); // another application's notification
    emitActionInvoked(101, QStringLiteral("default"));
    // The three signals come from one connection and arrive in order. Had the one for 999 been
    // accepted, it would be the second response, carrying STOP, and the last check here would
    // fail.
    ASSERT_TRUE(waitFor([&] { return responses.size() >= 2; }));
    EXPECT_EQ(responses[0].requestIdentifier, QStringLiteral("alarm.now"));
    EXPECT_EQ(responses[0].actionIdentifier, QStringLiteral("STOP"));
    // The wire key "default" is turned into the application's own identifier for a plain click.
    EXPECT_EQ(responses[1].actionIdentifier, NotificationResponse::defaultActionIdentifier);
}

TEST_F(FreedesktopNotificationsTest, RemovingDeliveredOnesClosesThemOnTheServer)
{
    serve();
    FreedesktopNotifications center(*client_);
    int completed = 0;
    // Added in this order, "update" gets the server id 101 and "other" gets 102.
    for (const char* id : {"update", "other"}) {
        NotificationRequest request;
        request.identifier = QString::fromLatin1(id);
        request.content.title = QStringLiteral("Title");
        center.add(request, [&](std::optional<QString>) { ++completed; });
    }
    // The center can close a notification only by the id the server returned, so both answers must
    // be in before anything is removed.
    ASSERT_TRUE(waitFor([&] { return completed == 2; }));
    center.removeDeliveredNotifications({QStringLiteral("update")});
    ASSERT_TRUE(waitFor([&] { return !standIn_.closed.empty(); }));
    EXPECT_EQ(standIn_.closed, std::vector<uint> {101});
    // Nothing can be waited for when no message is expected, so a removal of "other" follows. A
    // second close for "update" would arrive before it and make the list 101, 101 instead of 101,
    // 102.
    center.removeDeliveredNotifications({QStringLiteral("update")}); // already closed: nothing more
    center.removeDeliveredNotifications({QStringLiteral("other")});
    ASSERT_TRUE(waitFor([&] { return standIn_.closed.size() == 2; }));
    EXPECT_EQ(standIn_.closed, (std::vector<uint> {101, 102}));
}

TEST_F(FreedesktopNotificationsTest, DelayedRequestsWaitInTheProcessAndCanBeWithdrawn)
{
    serve();
    FreedesktopNotifications center(*client_);
    NotificationRequest later;
    later.identifier = QStringLiteral("estimate");
    later.content.title = QStringLiteral("Later");
    later.timeInterval = 60;
    // A copy of the 60 s request that differs in identifier and delay; its 30 s would run out
    // first if it were not withdrawn.
    NotificationRequest withdrawn = later;
    withdrawn.identifier = QStringLiteral("withdrawn");
    withdrawn.timeInterval = 30;

    std::vector<std::optional<QString>> results;
    center.add(later, [&](std::optional<QString> e) { results.push_back(e); });
    center.add(withdrawn, [&](std::optional<QString> e) { results.push_back(e); });
    NotificationRequest invalid = later;
    invalid.identifier = QStringLiteral("invalid");
    invalid.timeInterval = 0;
    center.add(invalid, [&](std::optional<QString> e) { results.push_back(e); });
    // No virtual time passes here, yet all three callbacks have run: a delayed request completes
    // when it is accepted or rejected, not when it is shown.
    runPending();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], std::nullopt);
    EXPECT_EQ(results[1], std::nullopt);
    EXPECT_TRUE(results[2].has_value()) << "a delay must be above zero";
    QStringList pending = center.pendingNotificationRequestIdentifiers();
    // Sorted because the order of the pending identifiers does not matter to this test.
    pending.sort();
    EXPECT_EQ(pending, (QStringList {QStringLiteral("estimate"), QStringLiteral("withdrawn")}));

    center.removePendingNotificationRequests({QStringLiteral("withdrawn")});
    // 59 s is well past the withdrawn request's 30 s and one second short of the other's 60 s, so
    // a call seen here would mean that the withdrawal failed or the delay was too short.
    advance(59);
    QCoreApplication::processEvents();
    EXPECT_TRUE(standIn_.calls.empty());
    // Completes the 60 s: 59 + 1.
    advance(1);
    ASSERT_TRUE(waitFor([&] { return !standIn_.calls.empty(); }));
    EXPECT_EQ(standIn_.calls.size(), 1u);
    EXPECT_EQ(standIn_.calls[0].summary, QStringLiteral("Later"));
    // Once shown, a request no longer counts as pending.
    EXPECT_TRUE(center.pendingNotificationRequestIdentifiers().isEmpty());
}

} // namespace

#include "freedesktop_notifications_test.moc"
