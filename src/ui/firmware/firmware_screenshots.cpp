// The firmware update screen in its stages, for `make screenshots`: models put straight into each
// state, on services that do nothing.
#include "ota/firmware_update_text.h"
#include "ota/oad_error.h"
#include "ui/firmware/device_stage.h"
#include "ui/firmware/firmware_screens.h"
#include "ui/firmware/firmware_update_services.h"
#include "ui/firmware/firmware_update_view.h"
#include "ui/kit/screenshot_sink.h"

#include <QCoreApplication>

namespace voltaro {

namespace {

// Lets a view model exist without a device, a server or a connection. Lookups come back empty,
// actions do nothing, and reading the device, downloading and updating fail with Unavailable, so
// no picture can depend on the machine that renders it.
class StillServices : public FirmwareUpdateServices {
public:
    std::optional<QUuid> connectedPeripheralId() const override { return std::nullopt; }
    std::optional<QUuid> lastConnectedDeviceId() const override { return std::nullopt; }
    std::optional<int> firmwareVersionThisConnection() const override { return std::nullopt; }
    void sendMessage(const QString&, const QString&) override { }
    std::vector<PreviouslyConnectedDevice> previouslyConnectedDevices() const override { return {}; }
    Task<std::optional<FirmwareUpdateChecker::Interrupted>> findInterruptedUpdate(double) override
    {
        // An empty optional is a finished search that found nothing, which differs from the tasks
        // below that end in an error.
        co_return std::optional<FirmwareUpdateChecker::Interrupted> {};
    }
    Task<std::optional<OtaServer::Release>> recoveryRelease(FirmwareUpdateChecker::Interrupted) override
    {
        co_return std::optional<OtaServer::Release> {};
    }
    std::optional<FirmwareUpdateChecker::Known> loadKnown() const override { return std::nullopt; }
    Task<std::optional<QString>> resolveMac(QUuid, bool) override { co_return std::optional<QString> {}; }
    Task<std::optional<OtaServer::Release>> check(QString, OadInfo, bool) override
    {
        co_return std::optional<OtaServer::Release> {};
    }
    std::optional<OtaServer::Release> storedRelease(const QString&) const override { return std::nullopt; }
    void clearRelease(const QString&) override { }
    Task<bool> reportResult(
        QString, QString, int, std::optional<OtaServer::Release>, bool, std::optional<QString>) override
    {
        // Counts as delivered although nothing is sent.
        co_return true;
    }
    Task<void> releaseAppConnection() override { co_return {}; }
    void restoreAppConnection(std::optional<QUuid>) override { }
    bool appConnectionReleased() const override { return false; }
    Task<FirmwareDeviceState> readDeviceState(QString, VoltaroDfuUpdater::Timing) override
    {
        // There is no state to invent here, so the task ends in an error rather than a made-up
        // value.
        co_return Error(ErrorKind::Unavailable);
    }
    Task<QByteArray> download(OtaServer::Release) override { co_return Error(ErrorKind::Unavailable); }
    Task<VoltaroDfuUpdater::Outcome> update(
        QString, QByteArray, VoltaroDfuUpdater::Timing, VoltaroDfuUpdater::Log, VoltaroDfuUpdater::Progress) override
    {
        co_return Error(ErrorKind::Unavailable);
    }
    void openUrl(const QUrl&) override { }
};

// Free functions have no QObject context, so the translation context is named here. It has to
// match the one the texts are filed under, or the source text is shown untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("Firmware update", text);
}

using Look = FirmwareUpdateViewModel::Look;

// Makes one picture from a fresh model, so no field leaks from one stage into the next. The model
// is filled before the view is built and no check is started, so the state stays as fill left it.
// The view lives on the stack: the sink must be done with it when save() returns.
void shoot(ScreenshotSink& sink, const QString& name, const std::function<void(FirmwareUpdateViewModel&)>& fill)
{
    auto model = FirmwareUpdateViewModel::create(std::make_shared<StillServices>());
    fill(*model);
    FirmwareUpdateView view(model);
    // Works whether the stage already has its state or gets it later: a badge under way jumps to
    // full size, and a later done sets it to full size directly. The glow and the busy arc stand
    // still too.
    view.stage()->setReduceMotion(true); // fixed pictures
    // Takes the larger value in each direction: a hint of 380 by 500 becomes 420 by 500, while a
    // wider hint is kept.
    view.resize(view.sizeHint().expandedTo(QSize(420, 0)));
    sink.save(&view, name);
}

// A button that shows its text and does nothing when pressed.
FirmwareUpdateViewModel::Action label(const QString& text)
{
    return FirmwareUpdateViewModel::Action {text, [] {}};
}

} // namespace

void renderFirmwareScreenshots(ScreenshotSink& sink)
{
    // Shared by the first five pictures. The lambdas may capture it by reference because shoot()
    // runs them before it returns.
    const QString line = FirmwareUpdateText::deviceLine(QStringLiteral("Voltaro for Notebooks"), 35);
    shoot(sink, QStringLiteral("firmware-checking"), [&](FirmwareUpdateViewModel& m) {
        m.look = Look::busy;
        m.status = tr("Looking for updates…");
        m.deviceLine = line;
        m.product = QLatin1Char('P');
    });
    shoot(sink, QStringLiteral("firmware-offer"), [&](FirmwareUpdateViewModel& m) {
        m.look = Look::idle;
        m.deviceLine = line;
        m.product = QLatin1Char('P');
        // The installed version, 35, repeats the one in the device line, and 40 is the version on
        // offer; the done picture names 40 again.
        m.status = FirmwareUpdateText::readyWithCurrent(40, 35);
        m.notes = QStringLiteral("• Steadier power delivery at high wattage\n• Faster reconnection after sleep");
        m.action = label(tr("Update now"));
    });
    shoot(sink, QStringLiteral("firmware-sending"), [&](FirmwareUpdateViewModel& m) {
        m.look = Look::moving;
        m.deviceLine = line;
        m.product = QLatin1Char('P');
        m.updating = true;
        // The ring and the text are set separately and have to agree: 0.46 here, 46 in the status
        // below.
        m.progress = 0.46;
        m.status = FirmwareUpdateText::sending(46);
        m.hint = tr("Keep the computer close to the Voltaro.");
    });
    shoot(sink, QStringLiteral("firmware-done"), [&](FirmwareUpdateViewModel& m) {
        m.look = Look::done;
        m.deviceLine = line;
        m.product = QLatin1Char('P');
        m.status = FirmwareUpdateText::done(40);
        m.action = label(tr("Close"));
    });
    shoot(sink, QStringLiteral("firmware-failed"), [&](FirmwareUpdateViewModel& m) {
        m.look = Look::failed;
        m.deviceLine = line;
        m.product = QLatin1Char('P');
        // Taken from the error type itself, so the picture follows any change to the wording of a
        // timeout.
        m.status = OadError(OadError::Case::timeout, QString()).userMessage();
        m.hint = tr("You can try again. Until an update finishes, the Voltaro waits for it and keeps the power on.");
        // Technical detail, left out of translation, unlike the hint above it.
        m.details = QStringLiteral("no block request within 5 s (attempt 3)");
        m.action = label(tr("Try again"));
    });
    shoot(sink, QStringLiteral("firmware-owner-upgrade"), [&](FirmwareUpdateViewModel& m) {
        m.look = Look::idle;
        // This offer replaces the update itself, so the model gets no product letter, notes or
        // progress. The look stays idle, which draws no ring.
        m.showingOwnerUpgrade = true;
        m.deviceLine = QStringLiteral("C4:7F:51:00:12:34");
        m.status = tr("Upgrade to a newer Voltaro with Bluetooth firmware updates.");
        m.hint = tr("Verified Voltaro owners get 20% off the list price with a one-time upgrade coupon.");
        m.action = label(tr("View owner upgrade offer"));
    });
}

} // namespace voltaro
