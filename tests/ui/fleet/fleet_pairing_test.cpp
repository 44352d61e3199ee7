/*
 * Exercises fleet pairing from the link's payload up to the sheet on screen, then the promotion
 * banner. Link parsing and the banner's labels are tested as plain functions. The pairing model
 * and view run on hooks that record their calls and hold back the completion, so a test decides
 * when an attempt ends and how. The link itself is switched through setLinked, and the banner
 * tests also use stored flags, which carry state from one banner to the next.
 */
#include "common/notification_names.h"
#include "fleet/fleet_session.h"
#include "fleet/fleet_url_handler.h"
#include "fleet_fixture.h"
#include "platform/runtime/notification_center.h"
#include "ui/fleet/fleet_pairing_model.h"
#include "ui/fleet/fleet_pairing_view.h"
#include "ui/fleet/fleet_promo_banner_model.h"
#include "ui/kit/unified_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Builds the "p" value for the table below. The three bytes ff fe fd become "__79", where the
// standard alphabet would give "//79", and one or two trailing "=" are dropped.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

TEST(FleetPairingLink, TurnsOnlyPairingLinksIntoTheirPayload)
{
    // White space at both ends and inside, so one row can show that only the ends are trimmed
    // while the blanks after the colons stay.
    const QString json = QStringLiteral("  {\"svc\": \"voltaro-fleet\", \"v\": 1, \"t\": \"abcdefgh\"}\n");
    struct Case {
        QString url;
        QString payload; // empty: no payload
    };
    const Case cases[] = {
        // Scheme and host in any case; the missing padding is added.
        {QStringLiteral("VOLTARO://FLEET/pair?p=QUJDREVGR0g"), QStringLiteral("ABCDEFGH")},
        {QStringLiteral("voltaro://fleet/pair?p=QUJDREVGR0g="), QStringLiteral("ABCDEFGH")},
        // The path is a case-sensitive prefix.
        {QStringLiteral("voltaro://fleet/Pair?p=QUJDREVGR0g"), {}},
        {QStringLiteral("voltaro://fleet/pairing?p=QUJDREVGR0g"), QStringLiteral("ABCDEFGH")},
        {QStringLiteral("voltaro://fleet/session?t=abc&state=def"), {}},
        {QStringLiteral("voltaro://fleet/pair"), {}},
        {QStringLiteral("voltaro://fleet/pair?p="), {}},
        {QStringLiteral("voltaro://fleet/pair?q=QUJD"), {}},
        // The first "p" counts.
        {QStringLiteral("voltaro://fleet/pair?p=QUJD&p=WFla"), QStringLiteral("ABC")},
        // Standard base64 decodes too; a blank or a foreign character does not.
        {QStringLiteral("voltaro://fleet/pair?p=") + QString::fromLatin1(QByteArray("A>B?").toBase64()),
            QStringLiteral("A>B?")},
        {QStringLiteral("voltaro://fleet/pair?p=QUJD%20REVG"), {}},
        {QStringLiteral("voltaro://fleet/pair?p=QUJD*EVG"), {}},
        // Bytes that are not UTF-8, and white space only.
        {QStringLiteral("voltaro://fleet/pair?p=") + base64url(QByteArray("\xff\xfe\xfd", 3)), {}},
        {QStringLiteral("voltaro://fleet/pair?p=") + base64url(" \n\t "), {}},
        // UTF-8 text and the JSON form come back trimmed, inner white space kept.
        {QStringLiteral("voltaro://fleet/pair?p=") + base64url(QStringLiteral(" Zürich ").toUtf8()),
            QStringLiteral("Zürich")},
        {QStringLiteral("voltaro://fleet/pair?p=") + base64url(json.toUtf8()), json.trimmed()},
        // Not judged here: the pairing refuses it later.
        {QStringLiteral("voltaro://fleet/pair?p=") + base64url("ABCDEFGI"), QStringLiteral("ABCDEFGI")},
        {QStringLiteral("voltaro://pair?p=QUJD"), {}},
        {QStringLiteral("https://fleet/pair?p=QUJD"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pairPayloadFromUrl(QUrl(c.url)), c.payload) << c.url.toStdString();
}

// Stands in for the service behind the pairing hooks. Nothing completes by itself: a pairing stays
// busy until the test calls link.pending, which makes the state in between observable.
class FleetPairingTest : public test::FleetScreenTest {
protected:
    struct FakeLink {
        std::vector<QString> payloads;
        // Completion of the latest pairing: a text reports failure, nullopt success. It is empty
        // until the pair hook has run, and calling an empty std::function throws.
        std::function<void(std::optional<QString>)> pending;
        int reports = 0;
        int unlinks = 0;
        int haptics = 0;
        QString base = QStringLiteral("https://fleet.voltaro.app/api/v1/fleet");
    };
    FakeLink link;

    // The lambdas capture the fixture, so a model or view must not outlive it; as locals of the
    // test body they are destroyed first. The base is looked up at each call, so a test can change
    // link.base under a living model.
    FleetPairingModel::Hooks hooks()
    {
        FleetPairingModel::Hooks h;
        h.pair = [this](QString payload, std::function<void(std::optional<QString>)> done) {
            link.payloads.push_back(payload);
            link.pending = std::move(done);
        };
        h.requestStatusReport = [this] { ++link.reports; };
        h.unlink = [this] { ++link.unlinks; };
        h.apiBase = [this] { return link.base; };
        // Fixed on purpose of comparison: it does not follow link.base, so a test can tell which
        // of the two bases the model took.
        h.defaultApiBase = [] { return QStringLiteral("https://fleet.voltaro.app/api/v1/fleet"); };
        h.successHaptic = [this] { ++link.haptics; };
        return h;
    }
};

TEST_F(FleetPairingTest, PairsOnceAtATimeAndKeepsTheCodeWhenItFails)
{
    FleetPairingModel model(hooks());
    // Blanks alone do not count as a code, although a real code keeps its surrounding blanks when
    // it is sent.
    model.setManualCode(QStringLiteral("   "));
    EXPECT_FALSE(model.canPair());
    model.setManualCode(QStringLiteral(" abcdefgh "));
    EXPECT_TRUE(model.canPair());
    model.pairTapped();
    model.pairTapped(); // a second press while the first runs
    // Fatal, because the next line indexes the list. One entry after two presses means the second
    // never reached the hook.
    ASSERT_EQ(link.payloads.size(), 1u);
    EXPECT_EQ(link.payloads[0], QStringLiteral(" abcdefgh ")); // sent as typed
    EXPECT_TRUE(model.state.get().isBusy);
    EXPECT_FALSE(model.canPair());

    link.pending(QStringLiteral("This pairing code is invalid or has expired."));
    EXPECT_FALSE(model.state.get().isBusy);
    EXPECT_EQ(model.state.get().errorMessage, QStringLiteral("This pairing code is invalid or has expired."));
    EXPECT_EQ(model.state.get().manualCode, QStringLiteral(" abcdefgh "));

    // The next attempt clears the error first; success clears the code and takes the new base.
    model.pairTapped();
    EXPECT_FALSE(model.state.get().errorMessage);
    // Changed while the attempt is still running, so the value expected below can only come from
    // asking for the base again once the pairing has succeeded.
    link.base = QStringLiteral("https://eu.fleet.voltaro.app/api/v1/fleet");
    link.pending(std::nullopt);
    EXPECT_EQ(model.state.get().manualCode, QString());
    EXPECT_EQ(model.state.get().linkedAPIBase, link.base);
    // Two attempts have finished by now, one failed and one successful; only the success gives
    // haptic feedback.
    EXPECT_EQ(link.haptics, 1);
}

TEST_F(FleetPairingTest, RefreshUnlinkAndRevocationSetTheirTexts)
{
    FleetPairingModel model(hooks());
    model.refreshTapped();
    EXPECT_EQ(link.reports, 1);
    EXPECT_EQ(model.state.get().statusMessage, QStringLiteral("Status refresh sent."));

    // Stays on this address through the unlink. The default address expected afterwards therefore
    // cannot have come from the apiBase hook.
    link.base = QStringLiteral("https://eu.fleet.voltaro.app/api/v1/fleet");
    // A failed pairing puts an error in place first, so that the unlink has one to leave alone.
    model.setManualCode(QStringLiteral("X"));
    model.pairTapped();
    link.pending(QStringLiteral("Bad code"));
    model.unlinkTapped();
    EXPECT_EQ(link.unlinks, 1);
    EXPECT_FALSE(model.state.get().statusMessage);
    EXPECT_EQ(model.state.get().errorMessage, QStringLiteral("Bad code")); // left as it was
    EXPECT_EQ(model.state.get().linkedAPIBase, QStringLiteral("https://fleet.voltaro.app/api/v1/fleet"));

    // Sets the status text again, so that the revocation has something to clear. The model is
    // checked directly after the post, without waiting.
    model.refreshTapped();
    NotificationCenter::shared().post(Notifications::fleetLinkRevoked);
    EXPECT_EQ(model.state.get().errorMessage, QStringLiteral("This computer was removed from Voltaro Fleet."));
    EXPECT_FALSE(model.state.get().statusMessage);
}

TEST_F(FleetPairingTest, TheSheetFitsItsContentWithinTheScreen)
{
    struct Case {
        int screenWidth, screenHeight;
        double content;
        int width, height;
    };
    // Traced in order: content plus 72, at least 480, at most the screen height less 100, then at
    // least 320. Content 300 gives 372, raised to 480. On a 500 high screen 972 is cut to 400, so
    // the screen limit beats the 480 minimum. On a 300 high screen the limit of 200 is itself
    // raised to 320.
    const Case cases[] = {
        {1440, 900, 300, 560, 480}, // short content: at least 480
        {1440, 900, 600, 560, 672}, // grows with the content plus 72
        {1440, 700, 900, 560, 600}, // stops 100 short of the screen
        {390, 500, 900, 320, 400}, {300, 300, 900, 320, 320}, // never below 320
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FleetPairingModel::sheetWidth(c.screenWidth), c.width);
        EXPECT_EQ(FleetPairingModel::sheetHeight(c.screenHeight, c.content), c.height);
    }
    FleetPairingModel model(hooks());
    // The first measurement is taken. 400.5 differs by only half a pixel and 0 is no usable
    // height, so neither replaces 400.
    model.contentHeightMeasured(400);
    model.contentHeightMeasured(400.5); // within a pixel
    model.contentHeightMeasured(0);
    EXPECT_EQ(model.contentHeight(), 400);
}

TEST_F(FleetPairingTest, TheSheetSwitchesWithTheLinkAndDisablesPairingWhileBusy)
{
    FleetPairingView view(hooks());
    view.show();
    EXPECT_FALSE(view.showsLinkedSection());
    ASSERT_TRUE(view.codeField());
    EXPECT_FALSE(view.pairButton()->isEnabled());
    QTest::keyClicks(view.codeField(), QStringLiteral("abcd2345"));
    EXPECT_TRUE(view.pairButton()->isEnabled());
    // Return in the field starts the same pairing as the button. The hook holds the completion, so
    // the disabled field and the busy caption last until link.pending is called.
    QTest::keyClick(view.codeField(), Qt::Key_Return);
    EXPECT_EQ(link.payloads.size(), 1u);
    EXPECT_FALSE(view.codeField()->isEnabled());
    EXPECT_EQ(view.pairButton()->text(), QStringLiteral("Pairing…"));
    link.pending(QStringLiteral("Bad code"));
    EXPECT_EQ(view.footer()->text(), QStringLiteral("Bad code"));

    setLinked(true);
    EXPECT_TRUE(view.showsLinkedSection());
    // Posted while the sheet still shows the linked section, and only then is the link removed.
    // The message has to survive the switch back to the unlinked section, where the footer is
    // read.
    NotificationCenter::shared().post(Notifications::fleetLinkRevoked);
    setLinked(false);
    EXPECT_FALSE(view.showsLinkedSection());
    EXPECT_EQ(view.footer()->text(), QStringLiteral("This computer was removed from Voltaro Fleet."));
}

// ---- The promotion banner ----

class FleetBannerTest : public test::FleetScreenTest { };

TEST_F(FleetBannerTest, ChoosesItsCardFromTheLinkAndTheStoredFlags)
{
    struct Case {
        bool linked;
        bool persistent;
        bool dismissedBefore;
        FleetPromoBannerModel::Mode mode;
    };
    using Mode = FleetPromoBannerModel::Mode;
    // Without a link the dismissed flag decides, and with one the persistent flag does. The last
    // row has the dismissed flag set and still shows the status card, so dismissing hides the
    // promotion only.
    const Case cases[] = {
        {false, false, false, Mode::promotion},
        {false, true, false, Mode::promotion},
        {false, false, true, Mode::none},
        {true, false, false, Mode::none},
        {true, true, true, Mode::status},
    };
    for (const auto& c : cases) {
        setLinked(c.linked);
        // Written for each row, because the value of the row before would otherwise still be
        // stored. Link and flag must both be in place before the banner is constructed in the next
        // line.
        UserDefaults::standard().set(FleetSession::kPromoDismissedKey, c.dismissedBefore);
        EXPECT_EQ(FleetPromoBannerModel(c.persistent).mode(), c.mode) << c.linked << c.persistent << c.dismissedBefore;
    }
}

TEST_F(FleetBannerTest, DismissingAndCollapsingAreRemembered)
{
    FleetPromoBannerModel banner(false);
    ASSERT_EQ(banner.mode(), FleetPromoBannerModel::Mode::promotion);
    banner.dismiss();
    EXPECT_EQ(banner.mode(), FleetPromoBannerModel::Mode::none);
    EXPECT_EQ(FleetPromoBannerModel(false).mode(), FleetPromoBannerModel::Mode::none); // a later banner too

    setLinked(true);
    // With a link, the persistent kind is the one that shows a status card; the promotion
    // dismissed above does not affect it.
    FleetPromoBannerModel status(true);
    EXPECT_FALSE(status.collapsed());
    status.cardClicked(); // expanded: nothing
    EXPECT_FALSE(status.collapsed());
    status.toggleCollapsed();
    EXPECT_TRUE(FleetPromoBannerModel(true).collapsed()); // survives a new banner
    // A click on the card only expands: it did nothing above and now undoes the collapse. It also
    // clears the stored flag, so the next banner starts expanded.
    status.cardClicked();
    EXPECT_FALSE(status.collapsed());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(FleetPromoBannerModel::collapsedKey));
}

TEST(FleetBannerCounts, ListsTheFleetInItsOrder)
{
    using Labels = std::vector<FleetPromoBannerModel::Label>;
    // The arguments are total, charging, not charging and offline. A total of zero yields no
    // labels at all, not "0 devices".
    EXPECT_EQ(FleetPromoBannerModel::countLabels(0, 0, 0, 0), Labels {});
    EXPECT_EQ(FleetPromoBannerModel::countLabels(1, 1, 0, 0),
        (Labels {{QStringLiteral("1 device"), QStringLiteral("1 device on your fleet"), QStringLiteral("devices")},
            {QStringLiteral("1"), QStringLiteral("1 charging"), QStringLiteral("charging")}}));
    // The labels do not follow the argument order: offline (2) comes before not charging (1). In
    // the call above, the groups with a zero count were left out.
    const auto five = FleetPromoBannerModel::countLabels(5, 2, 1, 2);
    ASSERT_EQ(five.size(), 4u);
    EXPECT_EQ(five[0].text, QStringLiteral("5 devices"));
    EXPECT_EQ(five[1].kind, QStringLiteral("charging"));
    EXPECT_EQ(five[2].accessibleText, QStringLiteral("2 offline or no Voltaro link"));
    EXPECT_EQ(five[3].accessibleText, QStringLiteral("1 not charging"));
}
