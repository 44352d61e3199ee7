/*
 * Exercises the fleet dashboard from the model through the sheet to the navigation rules, with the
 * link, the browser and the web engine replaced by fakes. A load starts when the dashboard appears
 * and stays open until a test answers the stored request; the model then publishes an address or a
 * failure, and the page's reports come back through its web callbacks. Those callbacks belong to
 * the address they were taken with, so a test takes new ones after a change. Notifications are
 * delivered during the post, and results are checked right after it. The web view factory is
 * shared by the whole program, so a test that registers one has to clear it.
 */
#include "common/notification_names.h"
#include "fleet_fixture.h"
#include "platform/runtime/notification_center.h"
#include "ui/fleet/fleet_dashboard_model.h"
#include "ui/fleet/fleet_dashboard_view.h"
#include "ui/fleet/fleet_navigation_policy.h"
#include "ui/fleet/fleet_web_content.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

using Failure = FleetSession::Failure;
using Content = FleetDashboardModel::Content;

// The fleet link as the dashboard sees it: a stored stamp, pending session requests answered by
// the test, and one sign-in token.
struct FakeFleet {
    // Identifies the stored link. The model compares the stamp from the start of a load with the
    // one at its end, so a test changes a part of it to play a link replaced in between.
    std::optional<FleetSession::LinkStamp> stamp
        = FleetSession::LinkStamp {QStringLiteral("d"), QStringLiteral("k"), QStringLiteral("https://b")};
    // Kept apart from the stamp, so a test can change the link and still choose whether one is
    // stored.
    bool linked = true;
    std::optional<QString> token;
    // Holds the completions in the order they were asked for. Nothing answers by itself, so a test
    // can act while a load is out, or answer one that no longer matters.
    std::vector<std::function<void(FleetSession::SessionOutcome)>> requests;
    std::vector<QUrl> opened;
    bool browserAnswers = true; // whether something on the computer takes an address handed to it
    std::vector<QString> events;

    // The hooks hold a pointer to this object, so it must outlive the model and stay where it is.
    // Assigning a new FakeFleet to it is fine: the contents change, the address does not.
    FleetDashboardModel::Hooks hooks()
    {
        FleetDashboardModel::Hooks h;
        h.currentStamp = [this] { return stamp; };
        h.createSession = [this](auto, auto done) { requests.push_back(std::move(done)); };
        h.hasLink = [this] { return linked; };
        // Hands the token out once: exchange() leaves nothing behind, so a second take finds none.
        h.takeToken = [this] { return std::exchange(token, std::nullopt); };
        // The token becomes part of the address: "tok" gives an address ending in ?s=tok, by which
        // a test sees that it was used.
        h.dashboardURL
            = [](const QString& t) { return QUrl(QStringLiteral("https://fleet.voltaro.app/fleet/?s=") + t); };
        h.beginSignIn = [] { return QUrl(QStringLiteral("https://fleet.voltaro.app/my-account/")); };
        // The address is recorded even when the browser does not answer, so a test can see the
        // attempt and the refusal separately.
        h.openExternally = [this](const QUrl& url) {
            opened.push_back(url);
            return browserAnswers;
        };
        return h;
    }
    // Answers with success: an address and no failure. at() throws when no such request was made,
    // so a missing load shows as a failed test.
    void answer(std::size_t index, const QString& url) { requests.at(index)(FleetSession::SessionOutcome {QUrl(url)}); }
};

const QString kDashboard = QStringLiteral("https://fleet.voltaro.app/fleet/?vf_session=abc");

// A label counts when it and its ancestors are visible, so the window has to be shown before this
// is called.
QStringList shownTexts(const QWidget& root)
{
    QStringList texts;
    for (auto* label : root.findChildren<QLabel*>()) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

} // namespace

class FleetDashboardTest : public test::FleetScreenTest {
protected:
    FakeFleet fleet;
    // The three callbacks write to one list, so a test can check both that they were called and in
    // which order.
    std::unique_ptr<FleetDashboardModel> make()
    {
        return std::make_unique<FleetDashboardModel>([this] { fleet.events.push_back(QStringLiteral("setUp")); },
            [this](const QUrl& url) { fleet.events.push_back(QStringLiteral("pair ") + url.toString()); },
            [this] { fleet.events.push_back(QStringLiteral("dismiss")); }, fleet.hooks());
    }
};

TEST_F(FleetDashboardTest, ALoadShowsTheAddressAndThePageReportEndsTheLoadingView)
{
    auto model = make();
    // The request goes out within this call, so the test can look for it without waiting.
    model->appear();
    EXPECT_EQ(model->content(), Content::loading);
    ASSERT_EQ(fleet.requests.size(), 1u);
    fleet.answer(0, kDashboard);
    EXPECT_EQ(model->content(), Content::web);
    EXPECT_FALSE(model->state.get().loading);
    // Taken after the answer, and so tied to this load. They are kept to play the old page once a
    // new load has begun.
    auto reports = model->webCallbacks();
    // Having an address and having a loaded page are separate: the content is already web while
    // the loading view still covers it.
    EXPECT_FALSE(model->state.get().pageLoaded);
    reports.onPageLoaded();
    EXPECT_TRUE(model->state.get().pageLoaded);

    // A page failure, then "Try again": a new request; the old page's reports are ignored.
    reports.onPageFailed(QStringLiteral("Could not load your fleet. Check the connection and try again."));
    EXPECT_EQ(model->content(), Content::failure);
    model->recover();
    EXPECT_EQ(model->content(), Content::loading);
    EXPECT_EQ(fleet.requests.size(), 2u);
    reports.onPageLoaded();
    reports.onPageFailed(QStringLiteral("stale"));
    // Neither late report may count: the first would uncover a page that is not there yet, the
    // second would replace the new load with an old error.
    EXPECT_EQ(model->content(), Content::loading);
    EXPECT_FALSE(model->state.get().pageLoaded);
}

TEST_F(FleetDashboardTest, ATokenTakenWhileTheLoadWaitsWinsOverTheLoad)
{
    auto model = make();
    model->appear();
    fleet.token = QStringLiteral("tok");
    // The load is still out at this point. The token gives an address without it, so the model
    // takes that and stops loading.
    NotificationCenter::shared().post(FleetSession::kTokenReceivedNotification);
    EXPECT_EQ(model->state.get().url, QUrl(QStringLiteral("https://fleet.voltaro.app/fleet/?s=tok")));
    EXPECT_FALSE(model->state.get().loading);
    // The whole state is copied, so the comparisons below also catch a change in a field this test
    // does not name.
    const auto before = model->state.get();
    // The late answer is a failure on purpose: applied, it would cover the signed page with an
    // error.
    fleet.requests[0](
        FleetSession::SessionOutcome {std::nullopt, Failure {Failure::Kind::unreachable, QStringLiteral("x")}});
    EXPECT_EQ(model->state.get(), before); // not even `loading` changes
    // A second post for the same token finds none.
    NotificationCenter::shared().post(FleetSession::kTokenReceivedNotification);
    EXPECT_EQ(model->state.get(), before);
}

TEST_F(FleetDashboardTest, ASignedPageShownInPlaceReportsUnderItsOwnRequest)
{
    // The page is up and loaded; a sign-in token then changes the address in place. The web view
    // takes fresh reports with the new address, so the new page's report ends the loading view.
    auto model = make();
    model->appear();
    fleet.answer(0, kDashboard);
    auto first = model->webCallbacks();
    first.onPageLoaded();
    fleet.token = QStringLiteral("tok");
    NotificationCenter::shared().post(FleetSession::kTokenReceivedNotification);
    EXPECT_FALSE(model->state.get().pageLoaded);
    first.onPageLoaded(); // the earlier page's report: dropped
    EXPECT_FALSE(model->state.get().pageLoaded);
    // Taken anew for the address from the token; the copy in "first" stays bound to the page
    // before it.
    model->webCallbacks().onPageLoaded();
    EXPECT_TRUE(model->state.get().pageLoaded);
}

TEST_F(FleetDashboardTest, ClosingDropsTheResultAndReopeningStartsWithANewStore)
{
    auto model = make();
    model->appear();
    // Kept so that the second showing can be compared with it.
    const auto firstStore = model->state.get().dataStore;
    ASSERT_TRUE(firstStore);
    // Closing gives up the data store and makes the open request worthless, though its completion
    // can still be called.
    model->disappear();
    EXPECT_FALSE(model->state.get().dataStore);
    const auto closed = model->state.get();
    fleet.answer(0, kDashboard);
    // The late address must not put a page into a closed sheet.
    EXPECT_EQ(model->state.get(), closed);

    // A token that came while closed is taken on the next showing, and no load starts.
    fleet.token = QStringLiteral("tok");
    model->appear();
    // Still the one request of the first showing: a waiting token is looked for before a load is
    // started.
    EXPECT_EQ(fleet.requests.size(), 1u);
    EXPECT_EQ(model->content(), Content::web);
    EXPECT_NE(model->state.get().dataStore, firstStore);
}

TEST_F(FleetDashboardTest, LinkChangesAndRevocationsBecomeTheirFailures)
{
    // Both cases change the stamp in the same way; whether a link is still stored decides. With
    // one, trying again can help; without one, the computer has to be paired.
    struct Case {
        bool linkedAtEnd;
        Failure::Kind kind;
        QString text;
    };
    const Case cases[] = {
        {true, Failure::Kind::unreachable,
            QStringLiteral("The Fleet link changed. Try again to open the current dashboard.")},
        {false, Failure::Kind::credentials,
            QStringLiteral("This computer is no longer linked to Voltaro Fleet. Pair it again to add it back.")},
    };
    for (const auto& c : cases) {
        // Empties the request list, so index 0 is this round's load. The model of the round before
        // is already gone.
        fleet = FakeFleet {};
        auto model = make();
        model->appear();
        // The stored link changed while the request was out.
        fleet.stamp->key = QStringLiteral("other");
        fleet.linked = c.linkedAtEnd;
        // The answer itself is good, yet its address must not be shown: it belongs to the link the
        // load began with, not to the one stored now.
        fleet.answer(0, kDashboard);
        EXPECT_EQ(model->state.get().failure, (Failure {c.kind, c.text}));
        EXPECT_FALSE(model->state.get().loading);
        EXPECT_FALSE(model->state.get().url);
    }

    fleet = FakeFleet {};
    auto model = make();
    model->appear();
    fleet.answer(0, kDashboard);
    // The notice alone is not believed: the model asks whether a link is stored and keeps the page
    // while there is one.
    NotificationCenter::shared().post(Notifications::fleetLinkRevoked); // a link is still stored
    EXPECT_EQ(model->content(), Content::web);
    fleet.linked = false;
    NotificationCenter::shared().post(Notifications::fleetLinkRevoked);
    EXPECT_EQ(model->content(), Content::failure);
    EXPECT_TRUE(model->state.get().url); // address and store stay
    EXPECT_EQ(
        FleetDashboardModel::recoveryTitle(model->state.get().failure->kind), QStringLiteral("Pair this computer"));
    model->recover();
    // For lost credentials, recovering starts no load. The sheet is dismissed first and the
    // pairing opens after it, and this order is part of the check.
    EXPECT_EQ(fleet.events, (std::vector<QString> {QStringLiteral("dismiss"), QStringLiteral("setUp")}));
}

TEST_F(FleetDashboardTest, NoLinkStillLoadsAndAnyOtherErrorIsUnreachable)
{
    // With no stamp at the start and none at the end nothing has changed, so the answer is
    // accepted.
    fleet.stamp.reset();
    auto model = make();
    model->appear();
    fleet.answer(0, QStringLiteral("https://fleet.voltaro.app/fleet/?vf_app=1"));
    EXPECT_EQ(model->content(), Content::web);
    model->recover(); // no failure: nothing
    model->loadDashboard();
    // An outcome with neither address nor failure has to end the load too, with the general
    // sentence; otherwise the sheet would stay on loading.
    fleet.requests[1](FleetSession::SessionOutcome {});
    EXPECT_EQ(model->state.get().failure,
        (Failure {Failure::Kind::unreachable,
            QStringLiteral("Could not reach Voltaro Fleet. Check the connection and try again.")}));
}

TEST_F(FleetDashboardTest, TheSignInAndPairReportsGoToTheirPlaces)
{
    auto model = make();
    model->appear();
    fleet.answer(0, kDashboard);
    auto reports = model->webCallbacks();
    // Signing in leaves the sheet: the address from the sign-in hook goes to the browser and not
    // into the page.
    reports.onSignInRequested();
    EXPECT_EQ(fleet.opened, (std::vector<QUrl> {QUrl(QStringLiteral("https://fleet.voltaro.app/my-account/"))}));
    // The pair link is passed on whole, so its parameter reaches the caller unchanged.
    reports.onPairLink(QUrl(QStringLiteral("voltaro://fleet/pair?p=QUJD")));
    EXPECT_EQ(fleet.events.back(), QStringLiteral("pair voltaro://fleet/pair?p=QUJD"));
}

TEST_F(FleetDashboardTest, WithoutAWebViewTheSignedAddressGoesToTheBrowser)
{
    // No web view is registered in this test program: the sheet hands the address to the system.
    FleetDashboardView view({}, {}, fleet.hooks());
    view.resize(960, 640);
    // Showing the view starts the load, which is why a request is there to answer without a call
    // to the model.
    view.show();
    EXPECT_TRUE(view.showsLoading());
    fleet.answer(0, kDashboard);
    EXPECT_TRUE(view.showsWebContent());
    EXPECT_FALSE(view.showsLoading());
    // The list holds exactly one entry, so the page was not opened twice.
    EXPECT_EQ(fleet.opened, (std::vector<QUrl> {QUrl(kDashboard)}));
    EXPECT_TRUE(shownTexts(view).contains(QStringLiteral("Your fleet dashboard opened in your web browser.")));
    auto* address = view.findChild<QLineEdit*>(QStringLiteral("dashboardAddress"));
    ASSERT_NE(address, nullptr);
    EXPECT_FALSE(address->isVisible()) << "nothing to copy when the browser took it";
    fleet.linked = false;
    NotificationCenter::shared().post(Notifications::fleetLinkRevoked);
    // A notice of removal has its own wording. A link found missing at the end of a load says "no
    // longer linked" instead.
    EXPECT_EQ(view.failureText(),
        QStringLiteral("This computer has been removed from Voltaro Fleet. Pair it again to add it back."));
}

TEST_F(FleetDashboardTest, WhenNothingTakesTheAddressItIsGivenToCopy)
{
    // The address is still handed over, but nothing takes it, which is what a computer without a
    // browser looks like.
    fleet.browserAnswers = false;
    QWidget window;
    // A second place for the focus in the same window, so that Tab has somewhere to start from.
    auto* close = new QPushButton(QStringLiteral("Elsewhere"), &window);
    auto* view = new FleetDashboardView({}, {}, fleet.hooks(), &window);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(close);
    column->addWidget(view);
    window.resize(960, 640);
    window.show();
    // Without an active window no widget has the focus, and both the focus check and the Tab
    // presses would fail.
    QApplication::setActiveWindow(&window);
    fleet.answer(0, kDashboard);
    ASSERT_EQ(fleet.opened.size(), 1u);

    const QStringList texts = shownTexts(*view);
    EXPECT_FALSE(texts.contains(QStringLiteral("Your fleet dashboard opened in your web browser.")));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "No web browser opened on this computer. Open this address in your browser to see your fleet:")));
    auto* address = view->findChild<QLineEdit*>(QStringLiteral("dashboardAddress"));
    ASSERT_NE(address, nullptr);
    ASSERT_TRUE(address->isVisible());
    // Compared as addresses, so a different but equal spelling in the field would pass.
    EXPECT_EQ(QUrl(address->text()), QUrl(kDashboard));
    EXPECT_TRUE(address->isReadOnly());
    EXPECT_EQ(address->accessibleName(), QStringLiteral("Fleet dashboard address"));
    // It has the focus, all of it selected for a copy, and Tab reaches it again.
    EXPECT_TRUE(address->hasFocus());
    EXPECT_EQ(address->selectedText(), address->text());
    close->setFocus();
    // The number of stops between the button and the address is left open: up to six presses, each
    // sent to the widget that has the focus by then.
    for (int i = 0; i < 6 && !address->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(address->hasFocus()) << "the address is reached by Tab";
    // Escape still closes the sheet from the address.
    QTest::keyClick(address, Qt::Key_Escape);
    // The close button's shortcut clicks it a moment later, as a pressed button shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); })) << "Escape leaves it open";
}

// ---- Navigation ----

TEST(FleetNavigation, FollowsThePolicyTable)
{
    using FollowUp = FleetNavigationPolicy::FollowUp;
    const QString host = QStringLiteral("fleet.voltaro.app");
    const QString pair = QStringLiteral("voltaro://fleet/pair?p=QUJDREVGR0g");
    // The inputs are the address, whether it loads in a frame inside the page and whether the user
    // clicked it; the last two fields are the expected decision.
    struct Case {
        QString url;
        bool subframe;
        bool click;
        bool allow;
        FollowUp followUp;
    };
    // Rows come in near pairs that differ in one point. The same pair link counts when clicked and
    // not otherwise; "/pair/" and "/pairing" are not "/pair". The parameter a%26cgl_oauth%3D1
    // decodes to a&cgl_oauth=1 and means a sign-in, while /my-account inside a parameter does not.
    // A host has to equal the fleet host or end in a dot and that host, so notfleet.voltaro.app is
    // outside.
    const Case cases[] = {
        {QStringLiteral("https://other.example/ad"), true, false, true, FollowUp::none}, // a frame in the page
        {pair, false, true, false, FollowUp::pairLink},
        {pair, false, false, false, FollowUp::none}, // script or redirect: goes nowhere
        {QStringLiteral("voltaro://fleet/pair/?p=QUJDREVGR0g"), false, true, false, FollowUp::none},
        {QStringLiteral("voltaro://fleet/pairing?p=QUJDREVGR0g"), false, true, false, FollowUp::none},
        {QStringLiteral("voltaro://fleet/pair?p=%%%"), false, true, false, FollowUp::none},
        {QStringLiteral("MAILTO:help@voltaro.app"), false, true, false, FollowUp::openExternally},
        {QStringLiteral("tel:+15551234"), false, true, false, FollowUp::openExternally},
        {QStringLiteral("mailto:help@voltaro.app"), false, false, false, FollowUp::none},
        {QStringLiteral("about:blank"), false, false, true, FollowUp::none},
        {QStringLiteral("file:///etc/passwd"), false, true, false, FollowUp::none},
        {QStringLiteral("data:text/html,hi"), false, false, false, FollowUp::none},
        {QStringLiteral("https://fleet.voltaro.app/fleet/"), false, false, true, FollowUp::none},
        {QStringLiteral("https://eu.fleet.voltaro.app/fleet/"), false, true, true, FollowUp::none},
        {QStringLiteral("https://fleet.voltaro.app/wp-admin/users.php"), false, false, false, FollowUp::signIn},
        {QStringLiteral("https://fleet.voltaro.app/fleet/?next=a%26cgl_oauth%3D1"), false, false, false,
            FollowUp::signIn},
        {QStringLiteral("https://fleet.voltaro.app/fleet/?next=/my-account"), false, false, true, FollowUp::none},
        {QStringLiteral("https://FLEET.voltaro.app/fleet/"), false, true, true,
            FollowUp::none}, // hosts are lower-cased by QUrl
        {QStringLiteral("https://evilfleet.voltaro.app.example/"), false, true, false, FollowUp::openExternally},
        {QStringLiteral("https://notfleet.voltaro.app/"), false, true, false, FollowUp::openExternally},
        {QStringLiteral("https://www.example.com/"), false, false, false, FollowUp::none}, // not clicked
        {QStringLiteral("ftp://www.example.com/"), false, true, false, FollowUp::none}, // not the web
    };
    for (const auto& c : cases) {
        // The request is filled by position: address, frame, click. Swapping the two flags would
        // still compile and test something else.
        const auto decision = FleetNavigationPolicy::decide({QUrl(c.url), c.subframe, c.click}, host);
        EXPECT_EQ(decision, (FleetNavigationPolicy::Decision {c.allow, c.followUp})) << c.url.toStdString();
    }
}

// This rule also covers what a page loads, such as scripts, and looks at scheme and host without
// asking for a click. The dot decides for subdomains: cdn.fleet.voltaro.app passes,
// xfleet.voltaro.app does not.
TEST(FleetNavigation, OnlyHttpsOnTheFleetHostMayLoad)
{
    const QString host = QStringLiteral("fleet.voltaro.app");
    EXPECT_TRUE(FleetNavigationPolicy::mayLoad(QUrl(QStringLiteral("https://fleet.voltaro.app/a.js")), host));
    EXPECT_TRUE(FleetNavigationPolicy::mayLoad(QUrl(QStringLiteral("https://cdn.fleet.voltaro.app/a.js")), host));
    EXPECT_FALSE(FleetNavigationPolicy::mayLoad(QUrl(QStringLiteral("http://fleet.voltaro.app/a.js")), host));
    EXPECT_FALSE(FleetNavigationPolicy::mayLoad(QUrl(QStringLiteral("https://tracker.example/a.js")), host));
    EXPECT_FALSE(FleetNavigationPolicy::mayLoad(QUrl(QStringLiteral("https://xfleet.voltaro.app/a.js")), host));
    EXPECT_FALSE(FleetNavigationPolicy::mayLoad(QUrl(QStringLiteral("file:///etc/passwd")), host));
}

TEST(FleetNavigation, SessionSecretsNeverReachALogLine)
{
    // Two addresses with different schemes share one line, and the second holds two secrets, so
    // stopping after the first match would leave SECRET2 or SECRET3 readable.
    const QString line = QStringLiteral("failed https://fleet.voltaro.app/fleet/?vf_app=1&cf_session=SECRET1 "
                                        "voltaro://fleet/session?t=SECRET2&state=SECRET3");
    const QString out = FleetNavigationPolicy::redacted(line);
    for (const char* secret : {"SECRET1", "SECRET2", "SECRET3"})
        EXPECT_FALSE(out.contains(QLatin1String(secret))) << out.toStdString();
    // The harmless parameter stands beside a secret in the same query and has to stay, so cutting
    // off the whole query would fail here.
    EXPECT_TRUE(out.contains(QLatin1String("vf_app=1")));
}

namespace {

// Stands in for the web engine: remembers what the sheet handed it last.
class FakeWebContent final : public FleetWebContent {
public:
    using FleetWebContent::FleetWebContent;
    // Being shown the same address again is no new load but still replaces the callbacks. The
    // comparison therefore comes before the address is stored; the other way round nothing would
    // ever be counted.
    void show(const QUrl& url, FleetDashboardModel::WebCallbacks callbacks) override
    {
        if (url != shown)
            ++loads;
        shown = url;
        reports = std::move(callbacks);
    }
    QUrl shown;
    int loads = 0;
    FleetDashboardModel::WebCallbacks reports;
};

} // namespace

TEST_F(FleetDashboardTest, ThePageShownInPlaceAfterASignInEndsTheLoadingView)
{
    // Becomes null when the fake is deleted together with the view, so it cannot point to a dead
    // object.
    QPointer<FakeWebContent> web;
    // The factory holds a reference to the local pointer above, so it must not stay registered
    // after this test ends.
    FleetWebViews::registerFactory([&web](QWidget* parent, FleetWebViews::Unavailable*) -> FleetWebContent* {
        // The fake belongs to the parent it is given; the test merely watches it.
        web = new FakeWebContent(parent);
        return web;
    });
    {
        // The inner block destroys the view before the factory is cleared, so the view has its
        // factory for as long as it lives.
        FleetDashboardView view({}, {}, fleet.hooks());
        view.resize(960, 640);
        view.show();
        fleet.answer(0, kDashboard);
        ASSERT_TRUE(web);
        EXPECT_TRUE(view.showsLoading()); // until the page reports
        // Goes through the callbacks from the latest show(), as a real page would report.
        web->reports.onPageLoaded();
        EXPECT_FALSE(view.showsLoading());

        fleet.token = QStringLiteral("tok");
        NotificationCenter::shared().post(FleetSession::kTokenReceivedNotification);
        EXPECT_EQ(web->loads, 2); // the same view, a new address
        // The new address covers the page again until it reports. If the view had kept the
        // callbacks of the first page, the next report would be dropped and the loading view would
        // stay.
        EXPECT_TRUE(view.showsLoading());
        web->reports.onPageLoaded();
        EXPECT_FALSE(view.showsLoading());
    }
    // Back to no web view. The test that expects the browser to be used relies on that, and the
    // reference held by the factory is about to end.
    FleetWebViews::registerFactory({});
}
