// The manual device pick: its own 15 s scan on the shared central, the copied lists, connect and
// close, the card grid, and that opening it stops the automatic flow first.
#include "common/notification_names.h"
#include "fake_scanner_services.h"
#include "stub_peripheral.h"
#include "support/virtual_time.h"
#include "ui/scanner/manual_scan_view_model.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Services is declared before model because members are initialised in that order and model is
// created from it.
class ManualScanViewModelTest : public test::VirtualTimeTest {
protected:
    std::shared_ptr<test::FakeScannerServices> services = std::make_shared<test::FakeScannerServices>();
    std::shared_ptr<ManualScanViewModel> model = ManualScanViewModel::create(services);

    // Acts as the central finding a peripheral: it updates the shared lists first, then posts the
    // notification and runs pending work, so the model reads lists that are already complete.
    void discover(const std::shared_ptr<BlePeripheral>& p, int rssi)
    {
        auto& list = services->peripherals;
        auto it = std::find(list.begin(), list.end(), p);
        if (it == list.end()) {
            list.push_back(p);
            services->rssis.push_back(rssi);
        } else {
            // A peripheral seen again keeps its index and gets the new value there. Pushing a
            // second entry would break the pairing of the two lists.
            services->rssis[static_cast<std::size_t>(it - list.begin())] = rssi;
        }
        NotificationCenter::shared().post(Notifications::didDiscoverBLEdevices);
        runPending();
    }
};

// The order of the three calls matters: the automatic flow is cancelled before the lists are
// emptied, so it can't go on working with them, and the scan starts on empty lists.
TEST_F(ManualScanViewModelTest, OpeningStopsTheAutomaticFlowThenScansForFifteenSeconds)
{
    model->popupAppeared();
    EXPECT_EQ(
        services->calls, (QStringList {"cancelConnectionFlow", "clearDiscoveredLists", "scanForPowerDeliveryDongles"}));
    EXPECT_TRUE(model->isScanning.get());

    const auto a = test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E5F", QStringLiteral("Voltaro"));
    discover(a, -70);
    discover(a, -55); // again, stronger: same place, new value
    ASSERT_EQ(model->uniquePeripherals().size(), 1u);
    EXPECT_EQ(model->rssiAt(0), -55);
    // One peripheral is listed, so index 1 is past the end and gives the placeholder value instead
    // of reading out of range.
    EXPECT_EQ(model->rssiAt(1), ManualScanViewModel::noSignalStrength);

    // Rescan at 10 s empties both lists and counts a fresh 15 s.
    advance(10);
    // The first scan would end at 15 s, which is 5 s from here. Still scanning after another 14.9
    // s (24.9 s in total) shows that its timer was replaced; 0.2 s more passes the new limit at 25
    // s.
    model->startManualScan();
    EXPECT_TRUE(model->uniquePeripherals().empty());
    EXPECT_TRUE(services->peripherals.empty());
    advance(14.9);
    EXPECT_TRUE(model->isScanning.get());
    advance(0.2);
    EXPECT_FALSE(model->isScanning.get());
    EXPECT_EQ(services->calls.back(), "stopCentralScan");
}

TEST_F(ManualScanViewModelTest, AnAutomaticScanStartedMeanwhileIsStoppedBeforeTheListsAreEmptied)
{
    model->popupAppeared();
    // Drops the cancelConnectionFlow recorded on opening, so the one found below must come from
    // startManualScan.
    services->calls.clear();
    services->scanner = true;
    model->startManualScan();
    EXPECT_EQ(services->calls.first(), "cancelConnectionFlow");
}

TEST_F(ManualScanViewModelTest, ConnectHandsOverAndCloseRestartsTheFlowOnlyWithoutAChoice)
{
    model->popupAppeared();
    // No name at all, which takes two forms: "Unknown" in the console line, while the services
    // still receive the missing name as such.
    const auto nameless = test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E61", std::nullopt);
    test::ConsoleCapture console;
    model->connect(nameless);
    EXPECT_TRUE(model->clicked);
    EXPECT_FALSE(model->isScanning.get());
    EXPECT_TRUE(console.lines().contains("Connect button clicked for peripheral: Unknown"));
    EXPECT_EQ(services->calls.back(), "connectToDeviceManually 5A3E0000-0000-4000-8000-0A1B2C3D4E61 <no name>");
    // Closing after a choice must not restart the automatic flow, which would compete with the
    // connection just requested. It also resets clicked, so the next closing is judged afresh.
    model->handleDisappear();
    EXPECT_TRUE(services->calls.filter("startConnectionFlowIfIdle").isEmpty());
    EXPECT_FALSE(model->clicked);

    // Closed without a choice, while the orchestration scans: its scan is left running.
    services->calls.clear();
    services->scanner = true;
    model->handleDisappear();
    // The whole list is compared, so a stopCentralScan call would fail here. The 0 is an interval
    // passed explicitly; a missing one would read -1.
    EXPECT_EQ(services->calls, QStringList {"startConnectionFlowIfIdle Manual popup cancelled automatic 0"});
}

TEST_F(ManualScanViewModelTest, DongleNamesAreEscapedInConsoleLines)
{
    test::ConsoleCapture console;
    model->connect(
        test::StubPeripheral::make("5A3E0000-0000-4000-8000-0A1B2C3D4E62", QStringLiteral("Evil\n<b>x</b>")));
    // The name holds a line feed. One matching line without a raw line feed shows that a dongle's
    // name can't split a console line in two.
    ASSERT_EQ(console.lines().filter("Connect button clicked").size(), 1);
    EXPECT_FALSE(console.lines().filter("Connect button clicked").first().contains('\n'));
}

TEST(ManualPickGrid, ColumnsForTheWindowWidth)
{
    // In these rows columns is 0 as long as count fits in one row, else the smaller of fit and 3.
    // At width 800, fit is 5: four cards give 0, six give 3. At width 375, fit is 2, so three
    // cards give 2. The rows 399 and 400 pin the edge of the compact layout, where fit drops from
    // 3 to 2 although the window is wider.
    const struct {
        double width;
        int count;
        bool compact;
        int fit, columns;
    } cases[] = {
        {800, 4, false, 5, 0},
        {800, 6, false, 5, 3},
        {375, 2, true, 2, 0},
        {375, 3, true, 2, 2},
        {1200, 10, false, 8, 3},
        {1200, 8, false, 8, 0},
        {399, 1, true, 3, 0},
        {400, 1, false, 2, 0},
        {100, 2, true, 1, 1},
    };
    for (const auto& c : cases) {
        const auto grid = ManualPickGrid::forWidth(c.width, c.count);
        EXPECT_EQ(grid.compact, c.compact) << c.width;
        EXPECT_EQ(grid.fit, c.fit) << c.width;
        EXPECT_EQ(grid.columns, c.columns) << c.width << " " << c.count;
    }
}

} // namespace
