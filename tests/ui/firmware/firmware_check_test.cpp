// The firmware screen's check of the dongle, every end of it in virtual time against fake services.
#include "common/log_capture.h"
#include "fake_firmware_services.h"
#include "ota/firmware_update_text.h"
#include "platform/bluetooth/ble_uuid.h"
#include "platform/runtime/clock.h"
#include "support/virtual_time.h"
#include "ui/firmware/firmware_update_view_model.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

using Look = FirmwareUpdateViewModel::Look;
using Release = OtaServer::Release;

// The last twelve hex digits are those of kMac. kOther ends differently, so a test can tell which
// dongle an identifier came from.
const QUuid kDongle = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-C47F51001234"));
const QUuid kOther = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-C47F51009999"));
const QString kMac = QStringLiteral("C4:7F:51:00:12:34");

// The version is stored shifted left by one bit, so 35 becomes 70, and the tests expect 35 on the
// screen again. The letter ends the "VTR" text and is the product the screen reports, as with 'A'
// in the direct read test.
OadInfo capable(int version, char letter = 'P')
{
    return OadInfo {true, QLatin1Char('B'), version << 1, 0x4A00, QStringLiteral("VTR") + QLatin1Char(letter)};
}

Release release(int version, QString notes = {})
{
    return Release {
        7, version, QLatin1Char('P'), 2048, QStringLiteral("ab"), QStringLiteral("https://x/y.bin"), std::move(notes)};
}

// The address is kMac whatever the identifier, so a record made for kOther differs from this
// dongle's by identifier alone, unless the caller passes other info.
FirmwareUpdateChecker::Known knownRecord(std::optional<QUuid> id, OadInfo info = capable(35), Date seenAt = {})
{
    return {kMac, info, seenAt, id, QStringLiteral("Desk Voltaro")};
}

class FirmwareCheckTest : public test::VirtualTimeTest {
protected:
    FirmwareCheckTest()
    {
        model = FirmwareUpdateViewModel::create(services);
        // The callbacks capture the fixture, which is why the destructor lets go of the model
        // while the counters still exist.
        model->onClose = [this] { ++closes; };
        model->onWantsToBeSeen = [this] { ++seen; };
    }
    ~FirmwareCheckTest() override
    {
        model.reset();
        advance(60); // let tasks end before the runtime goes
    }

    // Call it before check(). The model clears the flag itself when it asks to be seen, so a later
    // hidden check on the same model has to set it again.
    void hidden() { model->openedAutomatically = true; }
    // Sets the version along with the identifier; a connected dongle without an engine version is
    // read directly instead.
    void connectedDongle(int version)
    {
        services->connected = kDongle;
        services->engineVersion = version;
    }
    // The default of 30 s is well beyond the longest direct path through the fake: 2.5 s scan, 0.5
    // s release, 1 s read, 0.1 s address and 0.3 s server make 4.4 s.
    void check(double seconds = 30)
    {
        model->startCheck();
        advance(seconds);
    }
    // A missing action yields a text that no label matches, so the comparison fails without a null
    // pointer being followed.
    QString actionLabel() const { return model->action.get() ? model->action.get()->label : QStringLiteral("<none>"); }

    test::LogCapture log;
    std::shared_ptr<test::FakeFirmwareServices> services = std::make_shared<test::FakeFirmwareServices>();
    std::shared_ptr<FirmwareUpdateViewModel> model;
    int closes = 0;
    int seen = 0;
};

TEST_F(FirmwareCheckTest, NoDongleKnownAsksToConnectOnceAndAHiddenModelClosesInstead)
{
    model->startCheck();
    EXPECT_EQ(model->look.get(), Look::busy);
    EXPECT_EQ(model->status.get(), QStringLiteral("Connecting to the Voltaro…"));
    // With no interrupted update set, the fake sleeps for the whole timeout: 2.4 s is still inside
    // the scan, and the 0.2 s that follow carry it past the end at 2.5 s.
    advance(2.4);
    EXPECT_EQ(model->look.get(), Look::busy) << "the update-mode scan takes its 2.5 s";
    advance(0.2);
    EXPECT_EQ(model->look.get(), Look::idle);
    EXPECT_EQ(model->status.get(), QStringLiteral("Connect to your Voltaro once, then come back here."));
    ASSERT_EQ(actionLabel(), QStringLiteral("Close"));
    model->action.get()->run();
    EXPECT_EQ(closes, 1);

    // Hidden, the same end closes quietly: a kept hidden model would block every later automatic check.
    auto hiddenModel = FirmwareUpdateViewModel::create(services);
    int hiddenCloses = 0;
    hiddenModel->openedAutomatically = true;
    hiddenModel->onClose = [&] { ++hiddenCloses; };
    hiddenModel->startCheck();
    advance(3);
    EXPECT_EQ(hiddenCloses, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("background check found no Voltaro to check; not showing the popup")));
}

TEST_F(FirmwareCheckTest, ADongleLeftInUpdateModeIsOfferedItsRecoveryReleaseOrExplainsWhyNot)
{
    // The third field, the address, is empty here. The pending release then has an empty mac and
    // names the dongle by its identifier.
    services->interrupted
        = FirmwareUpdateChecker::Interrupted {kOther, QLatin1Char('P'), std::nullopt, 33, std::nullopt, true};
    services->recovery = release(40, QStringLiteral("  fixes  "));
    hidden();
    check();
    EXPECT_EQ(seen, 1) << "a hidden model asks to be seen for a release";
    EXPECT_FALSE(model->openedAutomatically);
    EXPECT_EQ(model->look.get(), Look::idle);
    EXPECT_EQ(model->status.get(), FirmwareUpdateText::interrupted(40));
    EXPECT_EQ(model->deviceLine.get(), QStringLiteral("Voltaro"));
    EXPECT_EQ(model->notes.get(), QStringLiteral("  fixes  ")) << "stored untrimmed";
    ASSERT_TRUE(model->pendingRelease());
    EXPECT_EQ(model->pendingRelease()->mac, QString()) << "no address known";
    EXPECT_EQ(model->pendingRelease()->current, 33);
    EXPECT_EQ(model->pendingRelease()->address, uuidText(kOther));
    EXPECT_EQ(actionLabel(), QStringLiteral("Update now"));
    model->action.get()->run();
    EXPECT_TRUE(model->confirmingUpdate.get());

    // The first check cleared openedAutomatically when it asked to be seen, so this one shows its
    // failure instead of closing. The cleared product appears as "?" in the details.
    services->recovery.reset();
    services->interrupted->product.reset();
    check();
    EXPECT_EQ(model->look.get(), Look::failed);
    EXPECT_EQ(model->details.get(), QStringLiteral("update mode, product ?, address unknown"));
    EXPECT_EQ(actionLabel(), QStringLiteral("Check again"));
    EXPECT_FALSE(model->pendingRelease());

    model->openedAutomatically = true;
    check();
    EXPECT_EQ(closes, 1) << "a hidden model without a release closes";
}

TEST_F(FirmwareCheckTest, AnOldFirmwareGetsTheOwnerUpgradeWithoutAnyBluetoothExchange)
{
    // Version 11 ends in the offer with nothing sent, while version 12 in the stored record test
    // gets as far as "AT+OADI?". Together they place the limit between the two.
    connectedDongle(11);
    PreviouslyConnectedDevice remembered;
    remembered.uuid = kDongle;
    // The name's last letter decides the product: the service below is the long form of FFD1,
    // which the A and C models share.
    remembered.name = QStringLiteral("my voltaro c");
    remembered.serviceUUID = QStringLiteral("0000FFD1-0000-1000-8000-00805F9B34FB");
    services->remembered = {remembered};
    check();
    EXPECT_TRUE(model->showingOwnerUpgrade.get());
    EXPECT_EQ(model->product.get(), QLatin1Char('C'));
    EXPECT_EQ(model->notes.get(), FirmwareUpdateText::recommendedReplacement(QStringLiteral("Voltaro C Lite")));
    EXPECT_EQ(model->deviceLine.get(), QStringLiteral("my voltaro c")) << "no address: the name";
    EXPECT_EQ(services->releases, 0);
    EXPECT_TRUE(services->sent.isEmpty());
    ASSERT_EQ(actionLabel(), QStringLiteral("View owner upgrade offer"));
    model->action.get()->run();
    ASSERT_EQ(services->opened.size(), 1);
    EXPECT_EQ(services->opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(QUrlQuery(services->opened[0]).toString(), QStringLiteral("voltaro_owner_upgrade=1&model=c"));

    hidden();
    check();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("background check firmware v11 has no Bluetooth update layout")));
}

// FFD1 alone is ambiguous, so the name picks A or C, in either case of letters. FFD0, FFEE and
// FFD6 settle the product without a name, in short or long form. An unlisted service such as
// "abcd" falls back on the flag, and a missing or unreadable one with the flag off gives no
// letter.
TEST_F(FirmwareCheckTest, OwnerUpgradeProductLetters)
{
    struct Case {
        std::optional<QString> service;
        QString name;
        bool pd;
        std::optional<QChar> expected;
    } cases[] = {
        {QStringLiteral("FFD1"), QStringLiteral("Voltaro A"), false, QLatin1Char('A')},
        {QStringLiteral("ffd1"), QStringLiteral("VOLTARO c"), false, QLatin1Char('C')},
        {QStringLiteral("0000ffd0-0000-1000-8000-00805f9b34fb"), {}, false, QLatin1Char('A')},
        {QStringLiteral("ffee"), {}, false, QLatin1Char('C')},
        {QStringLiteral("ffd6"), {}, false, QLatin1Char('P')},
        {QStringLiteral("abcd"), {}, true, QLatin1Char('P')},
        {std::nullopt, {}, false, std::nullopt},
        {QStringLiteral("--"), {}, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareUpdateViewModel::productForService(c.service, c.name, c.pd), c.expected)
            << c.service.value_or(QStringLiteral("none")).toStdString();

    // Not remembered and no letter: no product, no notes, a link without a model.
    model->startCheck();
    // Only 0.01 s passes, so this check is still inside its scan when check() below replaces it.
    // It never reaches the direct read, and the single restore counted at the end belongs to the
    // second check.
    advance(0.01);
    // An empty OadInfo leads to the owner upgrade, and with no advertised product and no
    // remembered device there is nothing to take a letter from.
    services->deviceState = FirmwareDeviceState {false, OadInfo {}, std::nullopt, std::nullopt};
    services->lastConnected = kDongle;
    check();
    EXPECT_TRUE(model->showingOwnerUpgrade.get());
    EXPECT_FALSE(model->product.get());
    EXPECT_FALSE(model->notes.get());
    model->action.get()->run();
    // value(0) gives an empty URL if nothing was opened, so that case fails the comparison instead
    // of reading past the end of the list.
    EXPECT_EQ(QUrlQuery(services->opened.value(0)).toString(), QStringLiteral("voltaro_owner_upgrade=1"));
    EXPECT_EQ(services->restores.size(), 1U) << "the direct read gave the dongle back";
}

TEST_F(FirmwareCheckTest, TheStoredRecordOfThisDongleIsUsedHoweverOldAndAnotherDonglesStartsAFreshRequest)
{
    connectedDongle(12);
    // Seen at the Unix epoch, the record is older than any age limit would allow, yet it is used
    // because its identifier matches the connected dongle.
    services->known = knownRecord(kDongle, capable(35), Date::fromUnixSeconds(0));
    services->checkResult = std::optional<Release> {release(40)};
    check();
    EXPECT_TRUE(services->sent.isEmpty());
    EXPECT_EQ(model->deviceLine.get(), FirmwareUpdateText::deviceLine(QStringLiteral("Desk Voltaro"), 35));
    EXPECT_EQ(model->status.get(), FirmwareUpdateText::readyWithCurrent(40, 35));
    EXPECT_FALSE(services->notifyAsked) << "the screen's lookups never post the notification";
    ASSERT_TRUE(model->pendingRelease());
    EXPECT_EQ(model->pendingRelease()->mac, kMac);
    EXPECT_EQ(model->pendingRelease()->product, QLatin1Char('P'));

    // Another dongle's record: "AT+OADI?" goes out, and a record seen up to 1 s before it counts.
    struct Case {
        double seenBefore; // seconds before the request
        bool fresh;
    } cases[] = {{0.9, true}, {1.1, false}};
    // The scan ends at 2.5 s and the command goes out, at which point onSend writes a record dated
    // 0.9 s or 1.1 s earlier. The first lies within the 1 s allowance and is accepted, so nothing
    // is released. The second is refused: at 5.4 s the check still polls, and by 15.4 s it has
    // given up and turned to the direct read, which releases the link once.
    for (const auto& c : cases) {
        services->sent.clear();
        services->releases = 0;
        // Put back to the other dongle's record in each turn. The record left by the turn before
        // carries this dongle's identifier and would be used without a request.
        services->known = knownRecord(kOther);
        // The case is captured by copy because the closure stays in services after this turn of
        // the loop has ended.
        services->onSend = [this, c] {
            services->known = knownRecord(kDongle, capable(35), Clock::now().addingTimeInterval(-c.seenBefore));
        };
        model->startCheck();
        advance(2.6);
        EXPECT_EQ(services->sent, QStringList {QStringLiteral("AT+OADI?|firmwareUpdateCheck")});
        advance(2.8);
        EXPECT_EQ(services->releases, 0) << "still polling";
        advance(10);
        EXPECT_EQ(services->releases, c.fresh ? 0 : 1) << c.seenBefore;
    }
}

TEST_F(FirmwareCheckTest, WithoutAnEngineVersionTheDongleIsReadDirectlyAndGivenBackWithItsIdentifier)
{
    // No engine version is set although a dongle is connected, so no command is sent and the check
    // goes to the direct read. lastConnected names a different dongle to show which identifier
    // wins.
    services->connected = kOther; // the application is linked to another dongle
    services->lastConnected = kDongle;
    services->deviceState = FirmwareDeviceState {false, capable(36, 'A'), QStringLiteral("Shelf"), std::nullopt};
    check();
    EXPECT_TRUE(services->sent.isEmpty());
    EXPECT_EQ(services->releases, 1);
    ASSERT_EQ(services->restores.size(), 1U);
    EXPECT_EQ(services->restores[0], kOther) << "the dongle of the check is the connected one";
    EXPECT_EQ(model->look.get(), Look::done) << "no release: up to date";
    EXPECT_EQ(model->status.get(), FirmwareUpdateText::upToDate(36));
    EXPECT_EQ(actionLabel(), QStringLiteral("Close"));
    EXPECT_EQ(model->product.get(), QLatin1Char('A'));

    hidden();
    check();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Firmware update: nothing to install (version 36), closing the popup")));
}

TEST_F(FirmwareCheckTest, FailuresOfTheDirectReadAndOfTheServer)
{
    services->lastConnected = kDongle;
    // The state feeds the direct read and the mac feeds the address lookup after it. The first two
    // rows fail at the read, so their mac plays no part; the third reads well but has no address,
    // which is shown as a transport error. The expected sentences are built from errors with an
    // empty text, since the sentence depends on the case and the text goes to the details.
    struct Case {
        const char* name;
        Result<FirmwareDeviceState> state;
        std::optional<QString> mac;
        QString status;
        QString details;
    } cases[] = {
        {"pin", OadError(OadError::Case::pinRequired, QStringLiteral("PIN needed")).toError(), {},
            OadError(OadError::Case::pinRequired, {}).userMessage(), QStringLiteral("PIN needed")},
        {"other error", Error(ErrorKind::Network, QStringLiteral("adapter off")), {},
            QStringLiteral("Bluetooth problem. Check that Bluetooth is on and the Voltaro is close."),
            Error(ErrorKind::Network, QStringLiteral("adapter off")).description()},
        {"no address", FirmwareDeviceState {false, capable(35), std::nullopt, std::nullopt}, std::nullopt,
            OadError(OadError::Case::transport, {}).userMessage(),
            QStringLiteral("Could not read the Voltaro's Bluetooth address")},
    };
    for (auto& c : cases) {
        services->deviceState = c.state;
        services->mac = c.mac;
        // Emptied in each turn, so a size of one means that this very check gave the dongle back
        // after failing.
        services->restores.clear();
        check();
        EXPECT_EQ(model->look.get(), Look::failed) << c.name;
        EXPECT_EQ(model->status.get(), c.status) << c.name;
        EXPECT_EQ(model->details.get(), c.details) << c.name;
        EXPECT_EQ(actionLabel(), QStringLiteral("Check again")) << c.name;
        EXPECT_EQ(services->restores.size(), 1U) << c.name;
    }

    // This one error is not shown as a failure: a dongle that cannot enter update mode gets the
    // owner upgrade instead.
    services->deviceState = OadError(OadError::Case::updateModeNotSupported, QStringLiteral("old")).toError();
    check();
    EXPECT_TRUE(model->showingOwnerUpgrade.get());

    // The update server: every error shows the same sentence.
    services->deviceState = FirmwareDeviceState {false, capable(35), std::nullopt, std::nullopt};
    // The last row of the table left the address empty, and the check would fail on that before
    // the server's error could show.
    services->mac = kMac;
    services->checkResult = OadError(OadError::Case::server, QStringLiteral("server answered HTTP 500")).toError();
    check();
    EXPECT_EQ(model->look.get(), Look::failed);
    EXPECT_EQ(
        model->status.get(), QStringLiteral("Could not reach the update server. Check your internet connection."));
    EXPECT_EQ(model->details.get(), QStringLiteral("server answered HTTP 500"));
    model->action.get()->run(); // "Check again"
    // No time has been advanced since the action ran, so the busy look and its status are set
    // before startCheck returns.
    EXPECT_EQ(model->look.get(), Look::busy);
    EXPECT_EQ(model->status.get(), QStringLiteral("Connecting to the Voltaro…"));
}

TEST_F(FirmwareCheckTest, ADongleAnsweringInUpdateModeIsOfferedOnlyItsOwnRecordsReleaseAndClosingGivesItBack)
{
    services->lastConnected = kDongle;
    // In update mode the read brings neither version nor name. Both come from the stored record,
    // whose identifier matches: version 35 and "Desk Voltaro".
    services->deviceState = FirmwareDeviceState {true, std::nullopt, std::nullopt, std::nullopt};
    services->known = knownRecord(kDongle, capable(35));
    // With the server failing, the release offered can only be the stored one, version 40.
    services->checkResult = OadError(OadError::Case::server, QStringLiteral("offline")).toError();
    services->stored = release(40, QStringLiteral(" \n "));
    check();
    EXPECT_EQ(model->look.get(), Look::idle);
    EXPECT_EQ(model->status.get(), FirmwareUpdateText::readyWithCurrent(40, 35));
    EXPECT_EQ(model->deviceLine.get(), QStringLiteral("Desk Voltaro"));
    EXPECT_FALSE(model->notes.get()) << "blank notes are no notes";
    EXPECT_EQ(actionLabel(), QStringLiteral("Update now"));
    EXPECT_TRUE(services->released) << "the dongle cannot serve the engine until it is updated";
    EXPECT_TRUE(services->restores.empty());
    model->screenClosed();
    ASSERT_EQ(services->restores.size(), 1U) << "closing without an update gives the dongle back";
    // Nothing is connected in this test, so the identifier given back is that of the last
    // connected dongle.
    EXPECT_EQ(services->restores[0], kDongle);

    // Another dongle's record (another product too) could offer the wrong image.
    services->known = knownRecord(kOther, capable(35, 'A'));
    // The last field is the product the dongle advertises. P against the record's A rules the
    // record out; below, P against P lets it through although the identifier still differs.
    services->deviceState = FirmwareDeviceState {true, std::nullopt, std::nullopt, QLatin1Char('P')};
    check();
    EXPECT_EQ(model->look.get(), Look::failed);
    EXPECT_EQ(model->details.get(), QStringLiteral("Voltaro is in update mode and this computer has no record of it"));
    // The same product advertised: the record stands for it.
    services->known = knownRecord(kOther, capable(35, 'P'));
    check();
    EXPECT_EQ(actionLabel(), QStringLiteral("Update now"));

    // checkResult is still the offline error, so with the stored release gone as well there is
    // nothing left to offer, and the failed lookup reads as no update.
    services->stored.reset();
    check();
    EXPECT_EQ(
        model->details.get(), QStringLiteral("Voltaro is in update mode, but there is no update for it on the server"));
}

TEST_F(FirmwareCheckTest, ANewCheckEndsTheOldOneWithoutTouchingTheScreenAndGivesTheDongleBack)
{
    services->interrupted = FirmwareUpdateChecker::Interrupted {kOther, QLatin1Char('P'), kMac, 33, {}, true};
    services->recovery = release(40);
    model->startCheck();
    // With an interrupted update set the scan takes 0.5 s, so the first check is still waiting at
    // 0.2 s when the second startCheck cancels it. The second scan begins with the field empty and
    // takes the full 2.5 s.
    advance(0.2); // inside the scan
    services->interrupted.reset();
    services->lastConnected = kDongle;
    // If this error reached the screen the look would turn to failed; that it stays busy shows
    // that the cancelled read reported nothing.
    services->deviceState = OadError(OadError::Case::timeout, QStringLiteral("slow")).toError();
    model->startCheck();
    advance(0.6);
    EXPECT_FALSE(model->pendingRelease()) << "the first check ended at its scan";
    EXPECT_EQ(model->status.get(), QStringLiteral("Connecting to the Voltaro…"));

    // Cancelled inside the direct read: the dongle goes back, the screen stays as it was.
    advance(2.5); // scan over, releasing
    EXPECT_EQ(services->releases, 1);
    model->cancelTask();
    advance(5);
    EXPECT_EQ(services->restores.size(), 1U);
    EXPECT_EQ(model->look.get(), Look::busy);
    EXPECT_EQ(model->status.get(), QStringLiteral("Connecting to the Voltaro…"));
    EXPECT_FALSE(model->taskRunning());
}

} // namespace
} // namespace voltaro
