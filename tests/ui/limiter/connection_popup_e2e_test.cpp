// The connected-device popup against the simulated dongle, in virtual time: it reads the dongle's
// transmit power and renames it, and the new name reaches the known devices.
#include "common/known_devices.h"
#include "support/app_world.h"
#include "ui/limiter/connection_popup_model.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class ConnectionPopupEndToEndTest : public test::AppWorldTest {
protected:
    void start()
    {
        startApplication({.startLevel = 60, .chargeLimit = 80});
        // Moves virtual time in steps of one second, 120 at most, and stops as soon as the queries
        // are done. The engine may not exist during the first steps, so it is tested before it is
        // used.
        for (int i = 0; i < 120 && !(rig->engine() && rig->engine()->initialQueriesComplete); ++i)
            advance(1);
        ASSERT_TRUE(rig->engine() && rig->engine()->initialQueriesComplete);
        advance(5);
    }

    std::shared_ptr<ConnectionPopupModel> popup;
};

TEST_F(ConnectionPopupEndToEndTest, RenamesTheDongleAndTheKnownDevicesShowTheNewName)
{
    start();
    popup = ConnectionPopupModel::create(ConnectionPopupEnvironment::live());
    popup->appear();
    advance(2);
    {
        const auto in = ConnectionPopupEnvironment::live()->linkInputs();
        // A popup without a link does not say which condition failed, so the message prints the
        // inputs the link depends on.
        ASSERT_TRUE(popup->link) << in.peripheralConnected << in.intentionalDisconnect << in.connectionInProgress
                                 << in.isReconnecting << in.firmwareUpdateInProgress << in.engine.has_value()
                                 << in.engineRunning << in.initialQueriesComplete;
    }
    EXPECT_EQ(popup->txPower, "0") << "the answer to the popup's own query";
    EXPECT_TRUE(popup->canChooseTransmitPower());

    popup->beginRename();
    popup->newDeviceName = QStringLiteral("Bench 2");
    popup->confirmRename();
    advance(3);
    EXPECT_EQ(popup->feedback, "Device renamed.");
    // Feedback alone would prove just the popup's view, so the simulated dongle's own settings are
    // compared as well, and after them the stored list.
    EXPECT_EQ(rig->dongle().settings().name, "Bench 2");
    const auto known = readPreviouslyConnectedDevices();
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(known.front().uuid, rig->dongleIdentifier());
    EXPECT_EQ(known.front().name, "Bench 2");

    // Sent once the rename is confirmed, since the popup allows one outstanding command at a time.
    popup->chooseTransmitPower(2);
    advance(3);
    EXPECT_EQ(popup->feedback, "Transmit power updated.");
    EXPECT_EQ(rig->dongle().settings().transmitPower, 2);
}

} // namespace
