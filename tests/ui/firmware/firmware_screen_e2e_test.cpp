// From the firmware screen's model to the simulated dongle and back, in virtual time: the check
// finds the release on a loopback update server, the run downloads a 128 KiB image and puts it into
// the dongle, progress reaches 100 %, the dongle comes back with the new version and the engine
// controls the battery again.
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "common/firmware_update_state.h"
#include "common/notification_names.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "ota/firmware_image.h"
#include "ota/ota_server.h"
#include "platform/net/http_client.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/fake_local_notifications.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_dfu.h"
#include "support/app_world.h"
#include "support/https_test_server.h"
#include "ui/firmware/firmware_update_services.h"
#include "ui/firmware/firmware_update_view_model.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace voltaro {
namespace {

using test::HttpsTestServer;
using test::RecordedRequest;
using test::ServedReply;
using Look = FirmwareUpdateViewModel::Look;

// Builds an image the firmware check accepts: a 16-byte header, then a patterned body. The size
// must cover the header, be a multiple of 4 and stay below 256 KiB, because the header holds it as
// a 16-bit count of four-byte words: 128 KiB gives 32768, 16 KiB gives 4096.
QByteArray applicationImage(qsizetype size, char letter, int firmwareVersion)
{
    QByteArray image(size, '\0');
    // The body starts after the header. A step of 31 modulo 256 keeps neighbouring bytes and
    // neighbouring 16-byte blocks different, so swapped blocks would change the content.
    for (qsizetype i = 16; i < size; ++i)
        image[i] = static_cast<char>(i * 31 + 7);
    // Stores the low byte first: 32768 becomes 00 80.
    auto put16 = [&](int offset, int value) {
        image[offset] = static_cast<char>(value & 0xFF);
        image[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    put16(2, 0xFFFF);
    // The version sits above the lowest bit, which is set: version 40 is stored as 81.
    put16(4, (firmwareVersion << 1) | 1);
    put16(6, static_cast<int>(size / 4));
    image.replace(8, 4, QByteArray("VTR") + letter);
    // The checksum goes in last, because it is computed over the finished image; a field written
    // after it would make the image invalid.
    put16(0, oadCrc16(image, 4));
    return image;
}

class FirmwareScreenEndToEndTest : public test::AppWorldTest {
protected:
    FirmwareScreenEndToEndTest()
        : AppWorldTest(Logs::uncaptured)
    {
    }
    // The order matters. The server has to listen before its address can go into the settings, the
    // backends are chosen before graph() builds on them, and settings and notifications are in
    // place before the application starts, because it runs an update check of its own once the
    // dongle is connected.
    void SetUp() override
    {
        QString why;
        // A machine that cannot open the loopback server skips the test and does not fail it.
        // TearDown still runs after a skip.
        if (!server.listen(why))
            GTEST_SKIP() << why.toStdString();
        if (!simulatedUpdateServer)
            backends.updateServer = nullptr; // the loopback server plays the real one
        graph();
        auto& settings = AppContext::current().get<OtaServerSettings>();
        // Both settings are needed: the address leads to the loopback server, and the client
        // accepts the test authority that signed its certificate. With the default trust the TLS
        // handshake would fail.
        settings.baseUrl = server.url(QStringLiteral("/")).toString();
        settings.client = std::make_shared<HttpClient>(
            HttpClient::Options {.extraTrustedAuthorities = {HttpsTestServer::testAuthority()}});
        AppContext::current().set<LocalNotifications>(std::make_shared<test::FakeLocalNotifications>());
        // Charging starts at 60 with a limit of 80, which leaves the engine a limit to reach after
        // the update.
        startApplication({.startLevel = 60, .chargeLimit = 80});
        advanceUntil(60, [&] { return rig->engine() != nullptr; });
        advance(5);
    }
    void TearDown() override
    {
        // After a skipped SetUp no application was started, so there is nothing to stop.
        if (!rig)
            return;
        // The model is released while the application it uses still stands; then the engine stops,
        // its queued work runs out, and quit() ends the rest.
        model.reset();
        MainEngineService::shared().stop();
        advance(5); // decisions the engine left on the queue, so none outlives the runtime
        quit();
    }

    void serve(const QByteArray& image, char letter, int version)
    {
        // The digest is taken from the very bytes that are served, so an image changed by a test
        // stays consistent with its release.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        const nlohmann::json answer {{"update", true},
            {"release",
                {{"id", 9}, {"version", version}, {"product", std::string(1, letter)}, {"size", image.size()},
                    {"sha256", digest.toStdString()},
                    {"url", server.url(QStringLiteral("/image.bin")).toString().toStdString()},
                    {"notes", "Steadier power delivery"}}}};
        server.route(QStringLiteral("/image.bin"), ServedReply {200, image});
        // Checks and reports arrive at the same path and are told apart by the "listen" parameter.
        // The answer is captured by value because the handler is called long after serve() has
        // returned.
        server.route(QStringLiteral("/"), [this, answer](const RecordedRequest& request) {
            if (QUrlQuery(request.query).queryItemValue(QStringLiteral("listen"))
                == QLatin1String("voltaro-ota-report")) {
                reports.append(QString::fromUtf8(request.body));
                return ServedReply {200, "{}"};
            }
            return ServedReply {200, QByteArray::fromStdString(answer.dump())};
        });
    }

    // Loopback traffic and virtual time together: virtual time creeps, at most ten times as fast
    // as real time, so a request's own time limit never passes before the server could answer.
    bool pump(const std::function<bool()>& condition, int realMs = 30000)
    {
        // The real clock bounds the wait, and the virtual one follows it: after 500 ms of real
        // time at most about 5 virtual seconds have been added, in steps of one millisecond.
        QElapsedTimer timer;
        timer.start();
        double crept = 0;
        while (!condition() && timer.elapsed() < realMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (crept < static_cast<double>(timer.elapsed()) / 100.0) {
                advance(0.001);
                crept += 0.001;
            } else {
                // With virtual time far enough ahead, queued work still has to run, or an answer
                // that has just arrived would wait for the next step.
                runPending();
            }
        }
        // Asked once more, so a condition met in the last pass counts even when the time is up.
        return condition();
    }
    // Without an action the label is empty, so a comparison fails with a readable message where a
    // dereference would be undefined.
    QString label() const { return model->action.get() ? model->action.get()->label : QString(); }

    HttpsTestServer server;
    std::shared_ptr<FirmwareUpdateViewModel> model;
    QStringList reports;
    // Keeps the simulated world's own update server; the loopback one then stands where the real
    // server is, at the address and through the client the checks would use.
    bool simulatedUpdateServer = false;
};

class SimulationUpdateCheckTest : public FirmwareScreenEndToEndTest {
protected:
    // Set in the constructor because SetUp, which runs after construction, reads it to choose the
    // update server.
    SimulationUpdateCheckTest() { simulatedUpdateServer = true; }
};

TEST_F(FirmwareScreenEndToEndTest, FromTheScreenA128KiBImageGoesInAndTheEngineControlsTheBatteryAgain)
{
    ASSERT_TRUE(rig->engine());
    // Image and release carry the product letter of the simulated dongle, so the offer fits the
    // device whatever the rig is configured as.
    const char letter = rig->dongle().config().productLetter;
    const QByteArray image = applicationImage(128 * 1024, letter, 40);
    // Tests the builder first: a mistake in the header shows here and not as an unclear failure of
    // the run.
    ASSERT_TRUE(checkFirmwareImage(image).ok());
    serve(image, letter, 40);

    model = FirmwareUpdateViewModel::create(std::make_shared<AppFirmwareUpdateServices>());
    model->startCheck();
    ASSERT_TRUE(pump([&] { return model->look.get() != Look::busy; })) << model->status.get().toStdString();
    ASSERT_EQ(label(), QStringLiteral("Update now"))
        << model->status.get().toStdString() << " / " << model->details.get().value_or(QString()).toStdString();
    ASSERT_TRUE(model->pendingRelease());

    std::vector<double> progress;
    // Progress is empty outside a run, and such values are skipped, so the list holds what the
    // ring would have shown.
    auto subscription = model->progress.subscribe([&](const std::optional<double>& p) {
        if (p)
            progress.push_back(*p);
    });
    // A copy, so the arguments of startUpdate do not depend on what the model does with its
    // pending release meanwhile.
    const auto offer = *model->pendingRelease();
    model->startUpdate(offer.mac, offer.current, offer.release, offer.address);
    // The download over loopback, then the transfer in plain virtual time.
    ASSERT_TRUE(pump([&] { return FirmwareUpdateState::inProgress() || model->look.get() == Look::failed; }));
    ASSERT_NE(model->look.get(), Look::failed) << model->details.get().value_or(QString()).toStdString();
    // From here no network is needed, so virtual time can run freely: 24000 steps of 0.05 s allow
    // 20 virtual minutes, and the loop ends as soon as the run does.
    for (int i = 0; i < 24000 && model->updating.get(); ++i)
        advance(0.05);
    EXPECT_EQ(model->look.get(), Look::done)
        << model->status.get().toStdString() << " / " << model->details.get().value_or(QString()).toStdString();
    EXPECT_EQ(model->status.get(), QStringLiteral("Done. Your Voltaro now has version 40."));
    EXPECT_EQ(rig->dongle().config().firmwareVersion, 40);
    // The dongle takes blocks of 16 bytes: 131072 / 16 = 8192, none missing and none counted
    // twice.
    EXPECT_EQ(rig->firmwareUpdates().blocksReceived(), 128 * 1024 / 16);
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(*std::max_element(progress.begin(), progress.end()), 1.0);
    // EXPECT_DOUBLE_EQ accepts a value a few rounding steps away; this search demands exactly 1.0.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 1.0), progress.end());
    EXPECT_FALSE(FirmwareUpdateState::inProgress());

    // The engine may be absent while the application reconnects, so it is tested before it is
    // asked whether it runs. A minute is allowed.
    for (int i = 0; i < 60 && !(rig->engine() && rig->engine()->controlEngineRunning.get()); ++i)
        advance(1);
    ASSERT_TRUE(rig->engine()) << "the application has its dongle back";
    // Up to six virtual hours for the battery to climb to the limit of 80, looked at every 10
    // seconds. The output going off shows the new engine really controls the dongle.
    for (int i = 0; i < 6 * 3600 && rig->dongle().outputOn(); i += 10)
        advance(10);
    EXPECT_FALSE(rig->dongle().outputOn()) << "the limit is enforced again";
    // The report is loopback traffic again and needs pump(). Its result is not used because the
    // next line judges the outcome.
    pump([&] { return !reports.isEmpty(); }, 5000);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_TRUE(reports.last().contains(QStringLiteral("\"result\":\"ok\"")));
}

TEST_F(FirmwareScreenEndToEndTest, TheConnectedDongleIsCheckedByTheAddressItPublishesAndKeepsItsLink)
{
    const char letter = rig->dongle().config().productLetter;
    serve(applicationImage(16 * 1024, letter, 40), letter, 40);
    // Kept for comparison: the same engine after the check means that the application did not
    // build its connection anew.
    const auto engine = rig->engine();
    int tabSwitches = 0;
    auto token = NotificationCenter::shared().addObserver(
        Notifications::switchTabBarIndex, [&](const Notification&) { ++tabSwitches; });

    model = FirmwareUpdateViewModel::create(std::make_shared<AppFirmwareUpdateServices>());
    model->startCheck();
    // Looked at on each pass and never set back to true, so a link that drops and returns before
    // the check ends still counts as lost.
    bool linkKept = true;
    ASSERT_TRUE(pump([&] {
        linkKept = linkKept && rig->dongle().isConnected() && !FirmwareUpdateState::inProgress();
        return model->look.get() != Look::busy;
    }));
    EXPECT_EQ(label(), QStringLiteral("Update now"))
        << model->status.get().toStdString() << " / " << model->details.get().value_or(QString()).toStdString();
    EXPECT_TRUE(linkKept) << "the application's link was given up for the check";
    EXPECT_EQ(rig->engine(), engine);
    // Gives a delayed tab switch half a minute to show up before the count is judged.
    advance(30);
    EXPECT_EQ(tabSwitches, 0) << "the window stays on the tab the user is on";
    // The address went to the server as the dongle's System ID carries it.
    bool askedWithAddress = false;
    // The check after the connection may have been recorded besides the screen's own, so one
    // request with the address is enough. Full decoding turns an escaped colon back into a plain
    // one before the comparison.
    for (const RecordedRequest& request : server.requests()) {
        const QUrlQuery query(request.query);
        if (query.queryItemValue(QStringLiteral("listen")) == QLatin1String("voltaro-ota-check"))
            askedWithAddress = askedWithAddress
                || query.queryItemValue(QStringLiteral("mac"), QUrl::FullyDecoded)
                    == QLatin1String("0A:1B:2C:3D:4E:5F");
    }
    EXPECT_TRUE(askedWithAddress);
}

// A simulation reaches no outside host: the check that follows the connection and the screen's own
// check are answered by the simulation, which has nothing newer, even where the server would offer
// an update.
TEST_F(SimulationUpdateCheckTest, ChecksAreAnsweredInsideTheSimulationAndTheScreenSaysUpToDate)
{
    const char letter = rig->dongle().config().productLetter;
    // The loopback server would offer version 40, so an "up to date" answer cannot have come from
    // it.
    serve(applicationImage(16 * 1024, letter, 40), letter, 40);
    // The check after the connection leaves its time under this key. The wait ends on the key or
    // on the first request at the server, so a check that goes outside fails at once and not after
    // the full wait.
    const QString checkedAt = QStringLiteral("firmware_update.checked_at_0A:1B:2C:3D:4E:5F");
    EXPECT_TRUE(pump([&] { return UserDefaults::standard().contains(checkedAt) || !server.requests().empty(); }))
        << "the check after the connection";
    EXPECT_TRUE(server.requests().empty());

    model = FirmwareUpdateViewModel::create(std::make_shared<AppFirmwareUpdateServices>());
    model->startCheck();
    ASSERT_TRUE(pump([&] { return model->look.get() != Look::busy; })) << model->status.get().toStdString();
    EXPECT_EQ(model->look.get(), Look::done) << model->details.get().value_or(QString()).toStdString();
    EXPECT_EQ(model->status.get().toStdString(),
        QStringLiteral("Your Voltaro is up to date (version %1).")
            .arg(rig->dongle().config().firmwareVersion)
            .toStdString());
    // Asked again, because the first count covered the check after the connection and not the one
    // from the screen.
    EXPECT_TRUE(server.requests().empty()) << server.requests().size() << " requests reached the server";
}

} // namespace
} // namespace voltaro
