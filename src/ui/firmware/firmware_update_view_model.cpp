/*
 * Runs a check and, once the user confirms, an update, as coroutines that write the published
 * fields the screen draws. startCheck() looks for an interrupted update first, then at the known
 * dongle through its stored record or a direct read, and ends in an offer, a message or a silent
 * close. An offer waits in pendingRelease_ until startUpdate() hands it to run(). A direct read
 * and a run take the dongle from the application, so their ends must give it back or note it in
 * heldFor_. Since a newer task can replace an older one at any await, a cancelled check leaves the
 * fields alone.
 */
#include "ui/firmware/firmware_update_view_model.h"

#include "common/voltaro_logger.h"
#include "ota/firmware_update_text.h"
#include "ota/oad_error.h"
#include "platform/bluetooth/ble_uuid.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/task_ops.h"
#include "ui/firmware/firmware_update_services.h"

#include <QCoreApplication>
#include <QUrlQuery>

namespace voltaro {

namespace {

// Shared by all models in the process, so two screens cannot update at once. startUpdate() raises
// it; run() lowers it at its end, and the destructor does so for a run that never began.
bool g_updateRunning = false;

QString tr(const char* text)
{
    return QCoreApplication::translate("Firmware update", text);
}

void logBle(const QString& message)
{
    VoltaroLogger::important(message, LogCategory::ble);
}

QString stageName(VoltaroDfuUpdater::Stage stage)
{
    using Stage = VoltaroDfuUpdater::Stage;
    // There is no default case, so a compiler can warn about a stage added without a name.
    switch (stage) {
    case Stage::connecting:
        return QStringLiteral("connecting");
    case Stage::checking:
        return QStringLiteral("checking");
    case Stage::enteringUpdateMode:
        return QStringLiteral("enteringUpdateMode");
    case Stage::transferring:
        return QStringLiteral("transferring");
    case Stage::restarting:
        return QStringLiteral("restarting");
    case Stage::verifying:
        return QStringLiteral("verifying");
    case Stage::done:
        return QStringLiteral("done");
    }
    return {};
}

// Every letter other than A and C gets the last name. The caller passes only A, C or P.
QString modelName(QChar letter)
{
    if (letter == QLatin1Char('A'))
        return QStringLiteral("Voltaro A Amber Edition");
    if (letter == QLatin1Char('C'))
        return QStringLiteral("Voltaro C Lite");
    return QStringLiteral("Voltaro for Notebooks");
}

bool isProductLetter(std::optional<QChar> letter)
{
    return letter && (*letter == QLatin1Char('A') || *letter == QLatin1Char('C') || *letter == QLatin1Char('P'));
}

const QString kVoltaro = QStringLiteral("Voltaro");

} // namespace

const VoltaroDfuUpdater::Timing FirmwareUpdateViewModel::kTiming {15.0, 5.0, 5.0, 25.0, 0.7, 3, 8.0};

std::shared_ptr<FirmwareUpdateViewModel> FirmwareUpdateViewModel::create(
    std::shared_ptr<FirmwareUpdateServices> services)
{
    // weak_from_this() and shared_from_this() need a shared_ptr as owner, so the model is handed
    // out in one from the start.
    return std::shared_ptr<FirmwareUpdateViewModel>(new FirmwareUpdateViewModel(std::move(services)));
}

FirmwareUpdateViewModel::FirmwareUpdateViewModel(std::shared_ptr<FirmwareUpdateServices> services)
    : services_(std::move(services))
{
}

FirmwareUpdateViewModel::~FirmwareUpdateViewModel()
{
    // A run accepted but gone before it began must not block every later run.
    if (runAcceptedNotBegun_)
        g_updateRunning = false;
    // An offer for a dongle in update mode keeps the dongle held. With no run to give it back, it
    // goes back here at the latest.
    if (heldFor_ && !runInProgress_)
        services_->restoreAppConnection(heldFor_);
}

bool FirmwareUpdateViewModel::updateRunning()
{
    return g_updateRunning;
}

// ---- Tasks ----

std::uint64_t FirmwareUpdateViewModel::keepTask(Task<void> task)
{
    const std::uint64_t serial = ++taskSerial_;
    // The map owns the task from before its start until the posted erase after its end.
    auto [it, inserted] = tasks_.emplace(serial, std::move(task));
    (void)inserted;
    // The model is held weakly: if it is gone, the map went with it and there is nothing to erase.
    it->second.start([weak = weak_from_this(), serial](Result<void>) {
        // Not on the task's own stack: its frame goes on a later turn.
        MainQueue::post([weak, serial] {
            if (auto self = weak.lock())
                self->tasks_.erase(serial);
        });
    });
    return serial;
}

// The flag is in place before the task starts, so a cancel during the task's first steps already
// reaches it.
void FirmwareUpdateViewModel::startTask(Task<void> task, std::shared_ptr<bool> cancelled)
{
    taskCancelled_ = std::move(cancelled);
    current_ = keepTask(std::move(task));
}

// Works in two ways: the flag is what a check reads between its awaits, and cancel() ends the wait
// the task is in. A run is not given the flag and relies on cancel() alone. Nothing is waited for
// here; the task stays in the map until it has ended.
void FirmwareUpdateViewModel::cancelTask()
{
    if (taskCancelled_)
        *taskCancelled_ = true;
    if (auto it = tasks_.find(current_); it != tasks_.end())
        it->second.cancel();
}

// Stays true for a moment after the task has ended, until the posted erase has run.
bool FirmwareUpdateViewModel::taskRunning() const
{
    return tasks_.count(current_) > 0;
}

FirmwareUpdateViewModel::Action FirmwareUpdateViewModel::makeAction(
    const QString& label, std::function<void(FirmwareUpdateViewModel&)> run)
{
    // The action is stored in the model's own field, so a strong pointer inside it would keep the
    // model alive for ever.
    return Action {label, [weak = weak_from_this(), run = std::move(run)] {
                       if (auto self = weak.lock())
                           run(*self);
                   }};
}

// ---- The check ----

void FirmwareUpdateViewModel::reset()
{
    // Clears what belongs to one outcome. look, status, deviceLine and product are left alone:
    // checkKnownDongle() sets the last two before showRelease() comes through here. Without
    // pendingRelease_ a confirmation has nothing to start.
    showingOwnerUpgrade = false;
    notes = std::nullopt;
    hint = std::nullopt;
    details = std::nullopt;
    progress = std::nullopt;
    action = std::nullopt;
    pendingRelease_.reset();
}

void FirmwareUpdateViewModel::startCheck()
{
    // The old check is cancelled before the fields are cleared, so that it does not write its
    // result over the new one.
    cancelTask();
    reset();
    deviceLine = QString();
    product = std::nullopt;
    // A connected dongle goes before the last connected one. With neither, check() still searches
    // for an interrupted update.
    std::optional<QUuid> dongle = services_->connectedPeripheralId();
    if (!dongle)
        dongle = services_->lastConnectedDeviceId();
    look = Look::busy;
    status = tr("Connecting to the Voltaro…");
    // Each check has a flag of its own: cancelling the last one must not stop the next.
    auto cancelled = std::make_shared<bool>(false);
    startTask(check(shared_from_this(), dongle, CheckContext {cancelled}), cancelled);
}

// True means that the model was never shown and has now been closed, so the caller must stop
// without writing a message. False means that somebody is looking and the caller has to say what
// happened.
bool FirmwareUpdateViewModel::silentClose(const QString& reason)
{
    if (!openedAutomatically)
        return false;
    logBle(QStringLiteral("Firmware update: background check ") + reason + QStringLiteral("; not showing the popup"));
    onClose();
    return true;
}

void FirmwareUpdateViewModel::askToBeSeen()
{
    if (!openedAutomatically)
        return;
    // Lowered before the call, so the handler sees an ordinary model and the request is made once.
    // From here on silentClose() returns false and later failures are shown.
    openedAutomatically = false;
    onWantsToBeSeen();
}

void FirmwareUpdateViewModel::setNotes(const QString& releaseNotes)
{
    // Notes of blanks alone leave the field empty; a present but blank value would make the view
    // keep an empty row.
    if (!releaseNotes.trimmed().isEmpty())
        notes = releaseNotes; // stored untrimmed
}

Task<void> FirmwareUpdateViewModel::check(
    std::shared_ptr<FirmwareUpdateViewModel> self, std::optional<QUuid> dongle, CheckContext ctx)
{
    (void)self; // keeps the model while the check runs
    // This search comes before the look at the known dongle, so an interrupted update is offered
    // even when no dongle is known. A failed search counts as nothing found.
    auto found = co_await services_->findInterruptedUpdate(kUpdateModeScan);
    std::optional<FirmwareUpdateChecker::Interrupted> interrupted;
    if (found.ok())
        interrupted = found.value();
    if (interrupted) {
        co_await recoverInterrupted(*interrupted, ctx);
        co_return {};
    }
    if (ctx.isCancelled())
        co_return {};
    if (!dongle) {
        // Nothing to check: a hidden model would otherwise neither show nor close, and keep every
        // later automatic check out.
        if (silentClose(QStringLiteral("found no Voltaro to check")))
            co_return {};
        look = Look::idle;
        status = tr("Connect to your Voltaro once, then come back here.");
        action = makeAction(tr("Close"), [](FirmwareUpdateViewModel& m) { m.onClose(); });
        co_return {};
    }
    co_await checkKnownDongle(*dongle, ctx);
    co_return {};
}

Task<void> FirmwareUpdateViewModel::recoverInterrupted(FirmwareUpdateChecker::Interrupted found, CheckContext ctx)
{
    if (ctx.isCancelled())
        co_return {};
    deviceLine = found.name.value_or(kVoltaro);
    product = found.product;
    status = tr("Looking for updates…");
    auto recovered = co_await services_->recoveryRelease(found);
    // An error and an answer without a release are treated alike: both end in the failure message
    // below.
    std::optional<OtaServer::Release> release;
    if (recovered.ok())
        release = recovered.value();
    if (ctx.isCancelled())
        co_return {};
    if (release) {
        reset();
        look = Look::idle;
        // The fields below are filled without another await, so a redraw queued by this call finds
        // the whole offer.
        askToBeSeen();
        setNotes(release->notes);
        // The product letter is taken from the release, because the dongle may not have given one.
        pendingRelease_ = PendingRelease {found.mac.value_or(QString()), found.knownVersion, *release,
            uuidText(found.peripheralId), release->product};
        // Only raises the flag. The update itself starts from the view's confirmation, which reads
        // pendingRelease_.
        action = makeAction(tr("Update now"), [](FirmwareUpdateViewModel& m) { m.confirmingUpdate = true; });
        status = FirmwareUpdateText::interrupted(release->version);
        co_return {};
    }
    if (silentClose(QStringLiteral("could not check")))
        co_return {};
    look = Look::failed;
    status = tr("An update on this Voltaro was interrupted, but no update could be found for it. Check your internet "
                "connection and try again.");
    // Reads, for example, "update mode, product C, address unknown" when only the letter was
    // found.
    details = QStringLiteral("update mode, product ") + (found.product ? QString(*found.product) : QStringLiteral("?"))
        + QStringLiteral(", address ") + found.mac.value_or(QStringLiteral("unknown"));
    action = makeAction(tr("Check again"), [](FirmwareUpdateViewModel& m) { m.startCheck(); });
    co_return {};
}

Task<void> FirmwareUpdateViewModel::checkKnownDongle(QUuid peripheralId, CheckContext ctx)
{
    const auto version = services_->firmwareVersionThisConnection();
    // The version belongs to the present connection, so it says something only when the connected
    // dongle is the one being checked. An unknown version is no verdict and goes on to the record.
    if (services_->connectedPeripheralId() == peripheralId && version && *version < kFirstLayoutVersion) {
        const QString reason = QStringLiteral("firmware v") + QString::number(*version)
            + QStringLiteral(" has no Bluetooth update layout");
        if (!silentClose(reason))
            showOwnerUpgrade(peripheralId, std::nullopt, std::nullopt, std::nullopt);
        co_return {};
    }
    auto fresh = co_await freshKnown(peripheralId);
    std::optional<FirmwareUpdateChecker::Known> known;
    if (fresh.ok())
        known = fresh.value();
    // No record within reach, so the dongle itself is asked. This is the costly way, as it takes
    // the dongle from the application.
    if (!known) {
        co_await directRead(peripheralId, ctx);
        co_return {};
    }
    if (ctx.isCancelled())
        co_return {};
    if (known->info.isOtaCapable()) {
        deviceLine = FirmwareUpdateText::deviceLine(known->name.value_or(kVoltaro), known->info.firmwareVersion());
        product = known->info.productLetter();
        co_await lookForRelease(known->mac, known->info, uuidText(peripheralId), ctx);
        co_return {};
    }
    // The record shows a dongle that cannot be updated over Bluetooth: a visible screen offers the
    // upgrade, a hidden one closes.
    if (!silentClose(QStringLiteral("could not check")))
        showOwnerUpgrade(peripheralId, known->info.productLetter(), known->name, known->mac);
    co_return {};
}

// Gives a record only for the dongle that is connected now. None is no error: it sends
// checkKnownDongle() on to the direct read.
Task<std::optional<FirmwareUpdateChecker::Known>> FirmwareUpdateViewModel::freshKnown(QUuid peripheralId)
{
    using Known = std::optional<FirmwareUpdateChecker::Known>;
    if (services_->connectedPeripheralId() != peripheralId)
        co_return Known {};
    if (auto known = services_->loadKnown(); known && known->peripheralId == peripheralId)
        co_return known; // however old: the record is this dongle's
    // A dongle of unknown or too old version is not sent the query.
    const auto version = services_->firmwareVersionThisConnection();
    if (!version || *version < kFirstLayoutVersion)
        co_return Known {};
    const Date asked = Clock::now();
    // The answer does not come back here. It shows up as a stored record, which the loop polls
    // for.
    services_->sendMessage(QStringLiteral("AT+OADI?"), QStringLiteral("firmwareUpdateCheck"));
    for (int poll = 0; poll < kFreshPolls; ++poll) {
        (void)co_await sleep(kFreshPollInterval); // a wait cut short still counts as a poll
        auto known = services_->loadKnown();
        // The record must be this dongle's and not older than the question, less a small
        // tolerance. When the polls run out the result is none.
        if (known && known->peripheralId == peripheralId && known->seenAt >= asked.addingTimeInterval(-kFreshTolerance))
            co_return known;
    }
    co_return Known {};
}

// Takes the dongle from the application and asks it directly. From the first line on every way out
// must settle the hold: errorEnd() and the explicit restores give the dongle back, and an offer in
// update mode keeps it through heldFor_. A hand-over that fails is not treated as an end; the read
// is tried all the same.
Task<void> FirmwareUpdateViewModel::directRead(QUuid peripheralId, CheckContext ctx)
{
    (void)co_await services_->releaseAppConnection();
    if (ctx.isCancelled()) {
        errorEnd(peripheralId, Error::cancelled(), ctx);
        co_return {};
    }
    auto read = co_await services_->readDeviceState(uuidText(peripheralId), kTiming);
    if (!read.ok()) {
        errorEnd(peripheralId, read.error(), ctx);
        co_return {};
    }
    const FirmwareDeviceState state = read.value();
    // Layout information means that the dongle runs its normal firmware. Without it the dongle is
    // taken to be in update mode, handled further down.
    if (state.info) {
        const OadInfo info = *state.info;
        if (!info.isOtaCapable()) {
            services_->restoreAppConnection(peripheralId);
            if (!silentClose(QStringLiteral("could not check")))
                showOwnerUpgrade(peripheralId, info.productLetter(), state.name, std::nullopt);
            co_return {};
        }
        // Releases are looked up by this address, so a check cannot go on without it. It is
        // resolved while the dongle is still held.
        auto mac = co_await services_->resolveMac(peripheralId, true);
        if (!mac.ok() || !mac.value()) {
            errorEnd(peripheralId,
                OadError(OadError::Case::transport, QStringLiteral("Could not read the Voltaro's Bluetooth address")),
                ctx);
            co_return {};
        }
        if (ctx.isCancelled()) {
            errorEnd(peripheralId, Error::cancelled(), ctx);
            co_return {};
        }
        // The lookup works from the address and the layout already read, so the application gets
        // its dongle back before the server is asked.
        services_->restoreAppConnection(peripheralId);
        deviceLine = FirmwareUpdateText::deviceLine(state.name.value_or(kVoltaro), info.firmwareVersion());
        product = info.productLetter();
        co_await lookForRelease(*mac.value(), info, uuidText(peripheralId), ctx);
        co_return {};
    }

    // The dongle answers in update mode: only the stored record says what it is. That record must
    // be this dongle's (or at least its product's): another dongle's would offer a wrong image.
    const auto known = services_->loadKnown();
    // The same peripheral id is enough by itself. With another id, a record for product C fits
    // only if the dongle advertised C; when it gave no letter, the id alone decides.
    const bool belongs = known
        && (known->peripheralId == peripheralId || (state.product && known->info.productLetter() == state.product));
    if (!known || !known->info.isOtaCapable() || !belongs) {
        errorEnd(peripheralId,
            OadError(OadError::Case::transport,
                QStringLiteral("Voltaro is in update mode and this computer has no "
                               "record of it")),
            ctx);
        co_return {};
    }
    auto checked = co_await services_->check(known->mac, known->info, false);
    std::optional<OtaServer::Release> release;
    if (checked.ok())
        release = checked.value();
    // A release stored earlier serves when the server could not be asked or named none.
    if (!release)
        release = services_->storedRelease(known->mac);
    if (!release) {
        errorEnd(peripheralId,
            OadError(OadError::Case::server,
                QStringLiteral("Voltaro is in update mode, but there is no update for it on the server")),
            ctx);
        co_return {};
    }
    // The last test before the offer: no await follows it, so the fields cannot be changed by
    // another task halfway.
    if (ctx.isCancelled()) {
        errorEnd(peripheralId, Error::cancelled(), ctx);
        co_return {};
    }
    const int current = known->info.firmwareVersion();
    deviceLine = known->name.value_or(kVoltaro);
    product = known->info.productLetter();
    reset();
    look = Look::idle;
    status = FirmwareUpdateText::readyWithCurrent(release->version, current);
    askToBeSeen();
    setNotes(release->notes);
    pendingRelease_ = PendingRelease {
        known->mac, current, *release, uuidText(peripheralId), known->info.productLetter().value_or(QLatin1Char('A'))};
    action = makeAction(tr("Update now"), [](FirmwareUpdateViewModel& m) { m.confirmingUpdate = true; });
    // From now on the hold outlives this check. A run, screenClosed() or the destructor ends it.
    heldFor_ = peripheralId; // the dongle cannot serve the engine until it is updated
    co_return {};
}

Task<void> FirmwareUpdateViewModel::lookForRelease(QString mac, OadInfo info, QString address, CheckContext ctx)
{
    (void)ctx; // a cancelled lookup ends through its own cancellation error
    status = tr("Looking for updates…");
    auto checked = co_await services_->check(mac, info, false);
    // Success without a release means up to date and is passed on as such; only an error leads to
    // the message about the server.
    if (checked.ok()) {
        showRelease(
            mac, info.firmwareVersion(), checked.value(), address, info.productLetter().value_or(QLatin1Char('A')));
        co_return {};
    }
    // Nothing is written, because whatever cancelled the check now decides what the fields show.
    if (checked.error().isCancellation())
        co_return {};
    if (silentClose(QStringLiteral("could not check")))
        co_return {};
    look = Look::failed;
    status = tr("Could not reach the update server. Check your internet connection.");
    details = otaErrorDetail(checked.error());
    action = makeAction(tr("Check again"), [](FirmwareUpdateViewModel& m) { m.startCheck(); });
    co_return {};
}

// Ends a lookup that got an answer. With a release it makes the offer and asks to be seen; without
// one a hidden model closes and a visible one says that the dongle is up to date.
void FirmwareUpdateViewModel::showRelease(const QString& mac, int current,
    const std::optional<OtaServer::Release>& release, const QString& address, QChar letter)
{
    reset();
    if (release) {
        look = Look::idle;
        status = FirmwareUpdateText::readyWithCurrent(release->version, current);
        askToBeSeen();
        setNotes(release->notes);
        pendingRelease_ = PendingRelease {mac, current, *release, address, letter};
        action = makeAction(tr("Update now"), [](FirmwareUpdateViewModel& m) { m.confirmingUpdate = true; });
        return;
    }
    if (openedAutomatically) {
        logBle(QStringLiteral("Firmware update: nothing to install (version ") + QString::number(current)
            + QStringLiteral("), closing the popup"));
        onClose();
        return;
    }
    look = Look::done;
    status = FirmwareUpdateText::upToDate(current);
    action = makeAction(tr("Close"), [](FirmwareUpdateViewModel& m) { m.onClose(); });
}

// Derives the letter from the advertised service, then from the name where a service is shared,
// and last from the power delivery capability. None means that the product cannot be told.
std::optional<QChar> FirmwareUpdateViewModel::productForService(
    const std::optional<QString>& serviceUuid, const QString& name, bool hasPowerDeliveryCapability)
{
    QString service;
    if (serviceUuid) {
        // Reduces long and short forms to the same four digits:
        // "0000FFD2-0000-1000-8000-00805F9B34FB" gives "0000ffd2" and then "ffd2", and a bare
        // "FFD2" gives "ffd2" too. Both are product C.
        const QStringList pieces = serviceUuid->toLower().split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty()) {
            service = pieces.first();
            if (service.startsWith(QLatin1String("0000")))
                service = service.mid(4);
        }
    }
    static const QStringList a {QStringLiteral("ffe0"), QStringLiteral("ffd0"), QStringLiteral("ffd5"),
        QStringLiteral("ffd8"), QStringLiteral("ffef")};
    static const QStringList c {
        QStringLiteral("ffd2"), QStringLiteral("ffd4"), QStringLiteral("ffd7"), QStringLiteral("ffee")};
    static const QStringList p {QStringLiteral("ffd3"), QStringLiteral("ffd6"), QStringLiteral("ffaa")};
    // Products A and C share this service, so the name decides: "My Voltaro C Lite" gives C, and a
    // name without "Voltaro C" gives A.
    if (service == QLatin1String("ffd1"))
        return name.contains(QLatin1String("Voltaro C"), Qt::CaseInsensitive) ? QLatin1Char('C') : QLatin1Char('A');
    if (a.contains(service))
        return QLatin1Char('A');
    if (c.contains(service))
        return QLatin1Char('C');
    if (p.contains(service))
        return QLatin1Char('P');
    // Reached for an unknown service and for none at all.
    if (hasPowerDeliveryCapability)
        return QLatin1Char('P');
    return std::nullopt;
}

std::optional<QUrl> FirmwareUpdateViewModel::ownerUpgradeUrl(std::optional<QChar> letter)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(kOwnerUpgradeHost);
    url.setPath(QStringLiteral("/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("voltaro_owner_upgrade"), QStringLiteral("1"));
    // Letter C gives the query voltaro_owner_upgrade=1&model=c; without a letter the model item is
    // left out.
    if (letter)
        query.addQueryItem(QStringLiteral("model"), QString(letter->toLower()));
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Takes what the caller knows and fills the gaps from the list of previously connected dongles.
// Letter, name and address may all be absent; the offer is then shown without a recommendation.
void FirmwareUpdateViewModel::showOwnerUpgrade(const QUuid& peripheralId, std::optional<QChar> letter,
    const std::optional<QString>& givenName, const std::optional<QString>& mac)
{
    reset();
    showingOwnerUpgrade = true;
    look = Look::idle;
    std::optional<PreviouslyConnectedDevice> remembered;
    for (const auto& device : services_->previouslyConnectedDevices()) {
        // The first entry with this id is copied, because the list is a temporary that ends with
        // the loop.
        if (device.uuid == peripheralId) {
            remembered = device;
            break;
        }
    }
    std::optional<QString> name = givenName;
    if (!name && remembered)
        name = remembered->name;
    std::optional<QChar> chosen;
    // A letter read from the dongle counts only if it is A, C or P. Otherwise the remembered
    // service and name are used, and a dongle not in the list stays without a product.
    if (isProductLetter(letter))
        chosen = letter;
    else if (remembered)
        chosen = productForService(
            remembered->serviceUUID, name.value_or(QString()), remembered->hasPowerDeliveryCapability);
    product = chosen;
    // The address goes before the name when both are known.
    deviceLine = mac ? *mac : name.value_or(QString());
    status = tr("Upgrade to a newer Voltaro with Bluetooth firmware updates.");
    hint = tr("Verified Voltaro owners get 20% off the list price with a one-time upgrade coupon.");
    if (chosen)
        notes = FirmwareUpdateText::recommendedReplacement(modelName(*chosen));
    if (const auto url = ownerUpgradeUrl(chosen)) {
        // Built without makeAction(), since it needs the services and not the model. They are held
        // weakly, so the stored action does not prolong their life.
        action = Action {
            tr("View owner upgrade offer"), [services = std::weak_ptr<FirmwareUpdateServices>(services_), link = *url] {
                if (auto s = services.lock())
                    s->openUrl(link);
            }};
    }
}

// The common end of a direct read that failed or was cancelled. The dongle goes back first,
// whatever follows; a cancelled check then writes nothing, and a hidden one closes.
void FirmwareUpdateViewModel::errorEnd(const QUuid& peripheralId, const Error& error, const CheckContext& ctx)
{
    services_->restoreAppConnection(peripheralId);
    if (ctx.isCancelled())
        return;
    if (silentClose(QStringLiteral("could not check")))
        return;
    // Not a failure to try again: this dongle has no update mode. The letter and name are left to
    // the remembered entry.
    if (OadError::is(error, OadError::Case::updateModeNotSupported)) {
        showOwnerUpgrade(peripheralId, std::nullopt, std::nullopt, std::nullopt);
        return;
    }
    look = Look::failed;
    // An error that is not an OadError gets the general Bluetooth message, and its own text goes
    // into the details.
    const auto oad = OadError::from(error);
    status = oad ? oad->userMessage() : tr("Bluetooth problem. Check that Bluetooth is on and the Voltaro is close.");
    details = otaErrorDetail(error);
    action = makeAction(tr("Check again"), [](FirmwareUpdateViewModel& m) { m.startCheck(); });
}

void FirmwareUpdateViewModel::screenClosed()
{
    // A run in progress gives the dongle back itself, so it is left alone here. Clearing heldFor_
    // keeps the destructor from giving it back a second time.
    if (heldFor_ && !runInProgress_) {
        services_->restoreAppConnection(heldFor_);
        heldFor_.reset();
    }
}

// ---- The update run ----

void FirmwareUpdateViewModel::startUpdate(
    const QString& mac, int current, const OtaServer::Release& release, const QString& address)
{
    // The refusal changes only this model, whose offer is cleared; the update under way is not
    // touched.
    if (g_updateRunning) {
        logBle(QStringLiteral("Firmware update: another update is already running, not starting a second one"));
        reset();
        look = Look::busy;
        status = tr("An update is already running. Please wait for it to finish.");
        action = makeAction(tr("Close"), [](FirmwareUpdateViewModel& m) { m.onClose(); });
        return;
    }
    g_updateRunning = true;
    runInProgress_ = true;
    // Progress reports carry this number, so one from an earlier run is recognised and dropped.
    ++runSerial_;
    cancelTask();
    std::optional<QUuid> peripheralId;
    // Text that is no UUID parses to a null one; the dongle is then given back without an id.
    if (const QUuid parsed = QUuid::fromString(address); !parsed.isNull())
        peripheralId = parsed;
    // Raised before the task starts, because run() lowers it as soon as it begins. In between, the
    // run has only a weak pointer and the model may go away.
    runAcceptedNotBegun_ = true;
    auto cancelled = std::make_shared<bool>(false);
    startTask(run(weak_from_this(), mac, current, release, address, peripheralId), cancelled);
}

Task<void> FirmwareUpdateViewModel::run(std::weak_ptr<FirmwareUpdateViewModel> weak, QString mac, int current,
    OtaServer::Release release, QString address, std::optional<QUuid> peripheralId)
{
    // From here the run keeps its model until the end, even when the screen is closed. If the
    // model is already gone its members went with it, and only the process-wide flag may be
    // touched.
    auto self = weak.lock();
    if (!self) {
        g_updateRunning = false;
        co_return {};
    }
    runAcceptedNotBegun_ = false;
    // Removes the action too, so "Stop update" is the only button left during the run.
    reset();
    look = Look::busy;
    updating = true;
    hint = tr("Keep the computer close to the Voltaro.");
    progress = 0.0;
    status = tr("Downloading the update…");

    // Collects the failure of the download or of the procedure, so that both go through the same
    // ending below.
    std::optional<Error> failure;
    int version = 0;
    // The image is fetched before this run takes the dongle, so a connected one goes on serving
    // the application during the download.
    auto image = co_await services_->download(release);
    if (!image.ok()) {
        failure = image.error(); // the dongle was not taken yet
    } else {
        (void)co_await services_->releaseAppConnection();
        heldFor_.reset(); // the run gives the dongle back itself
        // Starts the log filter afresh, so the first stage is logged even if the last run ended in
        // the same one.
        lastStage_.reset();
        lastTenth_ = -1;
        // The progress callback can use a bare this, because self holds the model until update()
        // has returned.
        auto outcome = co_await services_->update(
            address, image.value(), kTiming,
            [](const QString& message) { logBle(QStringLiteral("Firmware update: ") + message); },
            [this](VoltaroDfuUpdater::Stage stage, int done, int total, int attempt) {
                reportProgress(stage, done, total, attempt);
            });
        if (outcome.ok())
            version = outcome->version;
        else
            failure = outcome.error();
    }

    const QString productText(release.product);
    if (!failure) {
        // The stored release is now installed and must not be offered again.
        services_->clearRelease(mac);
        reset();
        look = Look::done;
        status = FirmwareUpdateText::done(version);
        action = makeAction(tr("Close"), [](FirmwareUpdateViewModel& m) { m.onClose(); });
        g_updateRunning = false;
        logBle(QStringLiteral("Firmware update: finished, ok"));
        services_->restoreAppConnection(peripheralId);
        // Progress reports still in the queue test this flag and will no longer draw over the
        // result.
        runInProgress_ = false;
        updating = false;
        // The report runs as a task of its own, so the screen shows the result without waiting for
        // the server.
        keepTask(report(self, mac, productText, current, release, true, std::nullopt));
        co_return {};
    }

    QString reason;
    // Stopping is the user's choice, so the screen goes back to the "ready" text without an error.
    // reset() has cleared the offer, hence "Try again" starts a new check.
    if (failure->isCancellation()) {
        reset();
        look = Look::idle;
        status = FirmwareUpdateText::readyWithCurrent(release.version, current);
        action = makeAction(tr("Try again"), [](FirmwareUpdateViewModel& m) { m.startCheck(); });
        reason = QStringLiteral("stopped by the user");
    } else if (const auto oad = OadError::from(*failure)) {
        showFailure(oad->userMessage(), oad->description());
        reason = oad->description();
    } else {
        showFailure(tr("Could not reach the update server. Check your internet connection."), failure->description());
        reason = failure->description();
    }
    g_updateRunning = false;
    logBle(QStringLiteral("Firmware update: finished, failed: ") + reason);
    services_->restoreAppConnection(peripheralId);
    runInProgress_ = false;
    updating = false;
    // On a task of its own: a stopped run's own waits end at once, and the report goes all the same.
    keepTask(report(self, mac, productText, current, release, false, reason));
    co_return {};
}

// Holding self keeps the model until the answer has come. The result is ignored: a report that
// fails changes nothing on the screen.
Task<void> FirmwareUpdateViewModel::report(std::shared_ptr<FirmwareUpdateViewModel> self, QString mac,
    QString productText, int from, OtaServer::Release release, bool ok, std::optional<QString> error)
{
    (void)self;
    (void)co_await services_->reportResult(mac, productText, from, release, ok, error);
    co_return {};
}

void FirmwareUpdateViewModel::reportProgress(VoltaroDfuUpdater::Stage stage, int done, int total, int attempt)
{
    int tenth = -1;
    // Logs a transfer in steps of ten percent: 45 of 100 gives 4 and the line "transferring 40%",
    // 49 still gives 4 and no line, 50 gives 5. A total of zero counts as 0, which avoids the
    // division; other stages keep -1.
    if (stage == VoltaroDfuUpdater::Stage::transferring)
        tenth = total == 0 ? 0 : static_cast<int>(static_cast<double>(done) / total * 10);
    if (!lastStage_ || *lastStage_ != stage || lastTenth_ != tenth) {
        lastStage_ = stage;
        lastTenth_ = tenth;
        QString line = QStringLiteral("Firmware update: ") + stageName(stage);
        if (tenth >= 0)
            line += QLatin1Char(' ') + QString::number(tenth * 10) + QLatin1Char('%');
        line += QStringLiteral(" (attempt ") + QString::number(attempt) + QLatin1Char(')');
        logBle(line);
    }
    // A report still on its way when the run has ended (the procedure returns in the same turn as
    // its last report) must not paint over the end.
    MainQueue::post([self = shared_from_this(), run = runSerial_, stage, done, total] {
        // The flag drops reports that arrive after the end, and the number drops those of run 1
        // that arrive when run 2 has begun.
        if (self->runInProgress_ && self->runSerial_ == run)
            self->applyStage(stage, done, total);
    });
}

void FirmwareUpdateViewModel::applyStage(VoltaroDfuUpdater::Stage stage, int done, int total)
{
    using Stage = VoltaroDfuUpdater::Stage;
    switch (stage) {
    // Progress returns to zero here, so a further attempt that passes these stages starts the bar
    // again.
    case Stage::connecting:
    case Stage::checking:
    case Stage::enteringUpdateMode:
        status = stage == Stage::connecting ? tr("Connecting to the Voltaro…")
            : stage == Stage::checking      ? tr("Checking the Voltaro…")
                                            : tr("Getting the Voltaro ready…");
        look = Look::busy;
        progress = 0.0;
        return;
    case Stage::transferring: {
        const double fraction = total == 0 ? 0.0 : static_cast<double>(done) / total;
        // Cut off and not rounded: 999 of 1000 shows 99, so 100 does not appear before the last
        // part is sent.
        status
            = FirmwareUpdateText::sending(total == 0 ? 0 : static_cast<int>(static_cast<double>(done) / total * 100));
        look = Look::moving;
        progress = fraction;
        return;
    }
    case Stage::restarting:
        status = tr("Restarting the Voltaro…");
        look = Look::busy;
        progress = 1.0;
        return;
    // The finished stage still says that the version is being checked. The final text comes from
    // run() once the procedure has returned its result.
    case Stage::verifying:
    case Stage::done:
        status = tr("Checking the new version…");
        look = Look::busy;
        progress = 1.0;
        return;
    }
}

// The message is for the user and the detail for the log and the small print; without a detail the
// log gets the message.
void FirmwareUpdateViewModel::showFailure(const QString& message, const std::optional<QString>& detail)
{
    const QString reason = QStringLiteral("failed: ") + detail.value_or(message);
    if (silentClose(reason))
        return;
    reset();
    look = Look::failed;
    status = message;
    hint = tr("You can try again. Until an update finishes, the Voltaro waits for it and keeps the power on.");
    details = detail;
    // Goes back to a new check and does not repeat the transfer, because reset() has cleared the
    // offer and the dongle may by now be in update mode.
    action = makeAction(tr("Try again"), [](FirmwareUpdateViewModel& m) { m.startCheck(); });
}

} // namespace voltaro
