/*
 * Puts the scanner screen on the scan tab and draws a set of scanner pictures into a screenshot
 * sink. Apart from the first picture, which uses the live services, the screens and the manual
 * page run on PicturedServices, whose answers are constants or plain fields that the drawing code
 * sets. A block typically shows its widget, brings the model into a state, has a ScannerScreen
 * rebuild its body at once, and saves. Pictures within one block build on each other, so their
 * order matters.
 */
#include "common/known_devices.h"
#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/clock.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/scanner/known_devices_view.h"
#include "ui/scanner/manual_connect_page.h"
#include "ui/scanner/scanner_screen.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/tab_pages.h"

#include <memory>

namespace voltaro {

void registerScannerScreen()
{
    // The live services are taken inside the factory, each time it builds a page, so nothing here
    // holds on to them between pages.
    TabPages::registerScreen(
        TabTag::scan, [](QWidget* parent) { return new ScannerScreen(ScannerServices::live(), parent); });
}

namespace {

// A dongle on paper: an identifier and a name, for the fixed renderings.
class PicturedPeripheral final : public BlePeripheral {
public:
    // The identifier must be a well-formed UUID text: fromString answers a malformed one with a
    // null QUuid, and two such dongles would then compare as the same device.
    PicturedPeripheral(const char* id, std::optional<QString> name)
        : id_(QUuid::fromString(QLatin1String(id)))
        , name_(std::move(name))
    {
    }
    QUuid identifier() const override { return id_; }
    std::optional<QString> name() const override { return name_; }
    BlePeripheralState state() const override { return BlePeripheralState::disconnected; }
    std::optional<std::vector<std::shared_ptr<BleService>>> services() const override { return std::nullopt; }
    void discoverServices(const std::optional<std::vector<BleUuid>>&) override { }
    void discoverCharacteristics(
        const std::optional<std::vector<BleUuid>>&, const std::shared_ptr<BleService>&) override
    {
    }
    void discoverDescriptors(const std::shared_ptr<BleCharacteristic>&) override { }
    void setNotifyValue(bool, const std::shared_ptr<BleCharacteristic>&) override { }
    void readValue(const std::shared_ptr<BleCharacteristic>&) override { }
    void writeValue(const QByteArray&, const std::shared_ptr<BleCharacteristic>&, BleWriteType) override { }
    void readRSSI() override { }

private:
    QUuid id_;
    std::optional<QString> name_;
};

// The link and the orchestration in a fixed state, so that a rendering never touches the running
// application's flow.
class PicturedServices final : public ScannerServices {
public:
    bool linked = false;
    bool checker = false;
    std::vector<std::shared_ptr<BlePeripheral>> found;
    std::vector<int> strengths;

    bool linkConnected() const override { return linked; }
    bool hasLinkPeripheral() const override { return linked; }
    QString connectedDeviceDisplayName() const override { return QStringLiteral("Voltaro"); }
    QString connectedDeviceIconName() const override { return QStringLiteral("ffd6"); }
    // Requests like this one do nothing and report nothing back, so no scan or link result can
    // arrive from here in the middle of a picture.
    void requestSignalStrength() override { }
    std::optional<int> lastAdvertisedSignalStrength() const override { return -62; }
    void cancelLinkAttempt(const QString&) override { }
    void setIntentionalDisconnect() override { }
    void clearDiscoveredLists() override { }
    std::vector<std::shared_ptr<BlePeripheral>> discoveredPeripherals() const override { return found; }
    std::vector<int> discoveredSignalStrengths() const override { return strengths; }
    void scanForPowerDeliveryDongles() override { }
    void stopCentralScan() override { }
    QString deviceIconName(const QUuid&) const override { return QStringLiteral("ffd6"); }
    bool engineRunning() const override { return false; }
    bool checkerRunning() const override { return checker; }
    std::optional<std::uint64_t> currentCheckerSerial() const override { return 1; }
    bool scannerRunning() const override { return false; }
    void startConnectionFlow(const QString&, bool) override { }
    void startConnectionFlowIfIdle(const QString&, bool, std::optional<double>) override { }
    void cancelConnectionFlow() override { }
    void connectToDeviceManually(const std::shared_ptr<BlePeripheral>&, const std::optional<QString>&) override { }
};

// The identifier is read back from the peripheral, so the device and its peripheral carry the same
// one. The name given here always fills the optional, which is why the nameless dongle further
// down is made directly.
DiscoveredDevice pictured(const char* id, const char* name)
{
    auto p = std::make_shared<PicturedPeripheral>(id, QString::fromUtf8(name));
    return {p->identifier(), p, QString::fromUtf8(name), QString()};
}

} // namespace

void renderScannerScreenshots(ScreenshotSink& sink)
{
    {
        // The running application: the simulated dongle connected and controlled.
        ScannerScreen screen(ScannerServices::live());
        screen.resize(1000, 700);
        screen.show();
        sink.save(&screen, QStringLiteral("scanner-connected"));
    }
    // The first two share a name and differ only at the end of the identifier, 5F against 60. The
    // third has markup in its name, so a picture shows whether it is drawn as plain text.
    const std::vector<DiscoveredDevice> devices {pictured("5A3E0000-0000-4000-8000-0A1B2C3D4E5F", "Voltaro"),
        pictured("5A3E0000-0000-4000-8000-0A1B2C3D4E60", "Voltaro"),
        pictured("5A3E0000-0000-4000-8000-0A1B2C3D4A61", "<b>Desk</b> dongle")};
    {
        auto services = std::make_shared<PicturedServices>();
        ScannerScreen screen(services);
        screen.resize(1000, 700);
        // Showing runs the model's appear(), so the state is set after it and has the last word.
        screen.show();
        screen.model().updateState(ScannerState::waitingToStart);
        // The change only queues a rebuild on the main queue; without this call the picture could
        // be saved with the body of the previous state.
        screen.rebuildNow();
        sink.save(&screen, QStringLiteral("scanner-waiting"));

        screen.model().applyDeviceList(devices);
        screen.rebuildNow();
        sink.save(&screen, QStringLiteral("scanner-picking"));

        screen.model().applyTestFailure(devices[1].id);
        // devices[1] had not failed when the last rebuild noted the devices, so this one can mark
        // its card as collapsed as well as failed.
        screen.rebuildNow();
        sink.save(&screen, QStringLiteral("scanner-failed-with-devices"));

        // The services are changed before the model is told, so whatever the model reads from them
        // for the new status already shows a link and a running checker.
        services->linked = true;
        services->checker = true;
        screen.model().applyConnectionStatus(QStringLiteral("Phase 2: Testing power OFF..."), 1);
        screen.rebuildNow();
        sink.save(&screen, QStringLiteral("scanner-verifying"));
    }
    {
        // Wide but short: status on the left, actions and the promotional section on the right.
        auto services = std::make_shared<PicturedServices>();
        ScannerScreen screen(services);
        screen.resize(1100, 480);
        screen.show();
        // Pins regular width with compact height, the pair that isWideLayout() asks for, so the
        // picture does not depend on the size classes worked out for the window.
        screen.setLayoutOverride({SizeClass::regular, SizeClass::compact}, 480);
        screen.model().updateState(ScannerState::waitingToStart);
        screen.rebuildNow();
        sink.save(&screen, QStringLiteral("scanner-wide-idle"));
    }
    {
        KnownDevicesView view;
        view.resize(520, 560);
        view.show();
        PreviouslyConnectedDevice a;
        a.uuid = devices[0].id;
        a.name = QStringLiteral("Voltaro laptop");
        a.lastConnected = Clock::now().addingTimeInterval(-420);
        a.hasPowerDeliveryCapability = true;
        PreviouslyConnectedDevice b = a;
        b.uuid = devices[2].id;
        b.name = QStringLiteral("<i>Desk</i>");
        b.hasPowerDeliveryCapability = false;
        view.model().devices.set({a, b});
        sink.save(&view, QStringLiteral("scanner-known-devices"));
        view.model().devices.set({});
        sink.save(&view, QStringLiteral("scanner-known-devices-empty"));
    }
    {
        auto services = std::make_shared<PicturedServices>();
        for (const auto& d : devices)
            services->found.push_back(d.peripheral);
        services->found.push_back(
            std::make_shared<PicturedPeripheral>("5A3E0000-0000-4000-8000-0A1B2C3D4A62", std::nullopt));
        services->strengths = {-58, -64, -71};
        // Two dongles of one name, the first of them known.
        PreviouslyConnectedDevice mine;
        mine.uuid = devices[0].id;
        mine.name = QStringLiteral("Voltaro");
        writePreviouslyConnectedDevices({mine});
        ManualConnectPage page(services, [] {});
        page.resize(800, 700);
        page.show();
        // The pictured services announce nothing, so the page's view model has to be told that the
        // lists are filled.
        page.viewModel().devicesUpdated();
        sink.advance(0.1);
        page.select(devices[1].peripheral);
        sink.save(&page, QStringLiteral("scanner-manual-pick"));
        page.resize(375, 700);
        sink.save(&page, QStringLiteral("scanner-manual-pick-narrow"));
        sink.advance(16);
        // Both lists are emptied before the rescan; the other way round it could still find the
        // four dongles.
        services->found.clear();
        services->strengths.clear();
        page.rescan();
        sink.advance(16);
        sink.save(&page, QStringLiteral("scanner-manual-pick-empty"));
        writePreviouslyConnectedDevices({});
    }
}

} // namespace voltaro
