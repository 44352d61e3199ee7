// The connected-device popup against the simulated dongle, in virtual time: it reads the dongle's
// transmit power and renames it, and the new name reaches the known devices.
#include "../../common/log_capture.h"
#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "common/known_devices.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "sim/simulated_dongle.h"
#include "support/virtual_time.h"
#include "ui/limiter/connection_popup_model.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class ConnectionPopupEndToEndTest : public test::VirtualTimeTest {
protected:
    ~ConnectionPopupEndToEndTest() override
    {
        popup.reset();
        if (rig) {
            MainEngineService::shared().stop();
            rig->stop();
        }
        runPending();
        rig.reset();
        graph.teardown();
    }

    void start()
    {
        graph.build();
        rig = SimulationRig::create({.startLevel = 60, .chargeLimit = 80}, graph);
        rig->start();
        MainEngineService::shared().start();
        for (int i = 0; i < 120 && !(rig->engine() && rig->engine()->initialQueriesComplete); ++i)
            advance(1);
        ASSERT_TRUE(rig->engine() && rig->engine()->initialQueriesComplete);
        advance(5);
    }

    test::LogCapture log;
    CompositionRoot graph {Backends::simulated()};
    std::shared_ptr<SimulationRig> rig;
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
    EXPECT_EQ(rig->dongle().settings().name, "Bench 2");
    const auto known = readPreviouslyConnectedDevices();
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(known.front().uuid, rig->dongleIdentifier());
    EXPECT_EQ(known.front().name, "Bench 2");

    popup->chooseTransmitPower(2);
    advance(3);
    EXPECT_EQ(popup->feedback, "Transmit power updated.");
    EXPECT_EQ(rig->dongle().settings().transmitPower, 2);
}

} // namespace
