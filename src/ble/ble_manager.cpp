/*
 * Runs the link to one Bluetooth LE dongle: central callbacks accept or refuse a peripheral,
 * discovery then finds its transmit and receive characteristics, and only after both are found is
 * the link announced by notification. Outgoing text is queued with the message sender, while
 * writeValue checks a command against what the unit takes and remembers it until the dongle
 * acknowledges it. Incoming text is decoded, searched for capability and firmware reports, and
 * posted on. Decisions compare the dongle wanted (intendedPeripheral), the one in use
 * (blePeripheral) and those given up (abandonedPeripheralIDs). Reports, pending writes and delayed
 * cuts carry a connectionGeneration, so leftovers of an earlier link no longer match.
 */
#include "ble/ble_manager.h"

#include "ble/ble_console.h"
#include "ble/ble_orchestration_link.h"
#include "ble/bluetooth_permission_monitor.h"
#include "ble/dongle_identity.h"
#include "ble/firmware_command_gate.h"
#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/user_defaults.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

namespace voltaro {

namespace {

const QString kStars55 = QString(55, u'*');
const QString kStars34 = QString(34, u'*');

// Compares identifiers, not pointers, so two objects standing for the same dongle match. A null on
// either side gives false, even when both are null, so callers need no null check before asking.
bool sameIdentity(const std::shared_ptr<BlePeripheral>& a, const std::shared_ptr<BlePeripheral>& b)
{
    return a && b && a->identifier() == b->identifier();
}

// A null peripheral and one that reports no name both read as "Unknown", so log lines can pass in
// whatever they hold.
QString nameOrUnknown(const std::shared_ptr<BlePeripheral>& p)
{
    return p && p->name() ? *p->name() : QStringLiteral("Unknown");
}

BleOrchestrationLink& orchestration()
{
    return AppContext::current().require<BleOrchestrationLink>();
}

// The stored user-given names; anything but a text-to-text dictionary counts as absent.
std::optional<std::map<QString, QString>> storedRenamedDevices()
{
    const auto dictionary = UserDefaults::standard().dictionaryForKey(BLEManager::renamedDevicesKey);
    if (!dictionary)
        return std::nullopt;
    std::map<QString, QString> names;
    for (const auto& [key, value] : *dictionary) {
        const QString* text = value.as<QString>();
        // One entry that is not text makes the whole dictionary count as absent; the names read so
        // far are thrown away with it.
        if (!text)
            return std::nullopt;
        names[key] = *text;
    }
    return names;
}

// Replaces the stored dictionary as a whole. A caller changing one name has to read the full map,
// edit it and hand all of it back, as saveRenamedDevice and removeRenamedDevices do.
void storeRenamedDevices(const std::map<QString, QString>& names)
{
    DefaultsValue::Dictionary dictionary;
    for (const auto& [key, value] : names)
        dictionary[key] = DefaultsValue(value);
    UserDefaults::standard().set(BLEManager::renamedDevicesKey, DefaultsValue(dictionary));
}

} // namespace

AppLaunchState& AppLaunchState::shared()
{
    return AppContext::current().get<AppLaunchState>();
}

// --- creation ---

BLEManager& BLEManager::shared()
{
    // Asked for on every command and reply: no owning copy when it exists already.
    if (auto* manager = AppContext::current().find<BLEManager>())
        return *manager;
    // The owner returned here is gone at the end of the statement; the reference outlives it
    // because sharedPtr has left another owner in the context.
    return *sharedPtr();
}

std::shared_ptr<BLEManager> BLEManager::sharedPtr()
{
    auto& context = AppContext::current();
    if (context.find<BLEManager>())
        return context.getShared<BLEManager>();
    auto manager = std::make_shared<BLEManager>();
    // Registered before setup() runs, so a call to shared() made during setup finds this object
    // instead of building a second one. setup() cannot move into the constructor either:
    // weak_from_this() yields an empty pointer until a shared_ptr owns the object.
    context.set<BLEManager>(manager);
    manager->setup();
    return manager;
}

BLEManager::~BLEManager()
{
    if (messageSender)
        messageSender->stop();
}

void BLEManager::setup()
{
    // The back end may give no central. centralManager then stays null, which is why it is tested
    // before use throughout the class.
    centralManager = BleBackend::shared().makeCentral();
    if (centralManager)
        centralManager->setDelegate(weak_from_this());
    messageSender = BLEMessageSender::create(weak_from_this());
    // The observer and the remover below capture a weak pointer, so neither the notification
    // centre nor the known-devices list keeps the manager alive, and a call arriving after its end
    // does nothing.
    std::weak_ptr<BLEManager> weak = weak_from_this();
    activeObserver_
        = NotificationCenter::shared().addObserver(Notifications::didBecomeActiveCustom, [weak](const Notification&) {
              if (auto self = weak.lock())
                  self->ensureDelegatesAlive(QStringLiteral("didBecomeActive"));
          });
    // Forgetting a dongle also forgets the name the user gave it.
    KnownDevices::shared().setRenamedDevicesRemover([weak](const QSet<QUuid>& ids) {
        if (auto self = weak.lock())
            self->removeRenamedDevices(ids);
    });
    ensureDelegatesAlive(QStringLiteral("init"));
}

// Falls back to 0 when the control engine names no device. With an empty settings store even 0
// points at nothing, so the result has to pass isValidDeviceIndex before it is used as an index.
int BLEManager::selectedDeviceIndex()
{
    if (auto index = orchestration().controlEngineSelectedDevice())
        return *index;
    return 0;
}

// With two stored records 0 and 1 pass, while 2 and -1 do not; an empty store accepts no index.
bool BLEManager::isValidDeviceIndex(int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < SettingsStore::shared().settings().size();
}

// Sets a delegate only where none is present, so it can be called at any point: a repeated call
// changes nothing and merely prints its reason. Without a delegate the callbacks that drive this
// class would not arrive.
void BLEManager::ensureDelegatesAlive(const QString& reason)
{
    if (centralManager && !centralManager->hasDelegate()) {
        centralManager->setDelegate(weak_from_this());
        blePrint(QStringLiteral("BLEManager(OS): Restored central delegate"));
    }
    if (blePeripheral.get() && !blePeripheral.get()->hasDelegate()) {
        blePeripheral.get()->setDelegate(weak_from_this());
        blePrint(QStringLiteral("BLEManager(OS): Restored peripheral delegate"));
    }
    blePrint(QStringLiteral("BLEManager(OS): ensureDelegatesAlive due to: ") + reason);
}

// --- connection ---

bool BLEManager::isPeripheralConnected() const
{
    // Asks the peripheral itself instead of isBLEConnected. The two can differ:
    // cancelConnectionAttempt clears the flag at once, while the link may stay up a little longer
    // until its last writes are acknowledged.
    return blePeripheral.get() && blePeripheral.get()->state() == BlePeripheralState::connected;
}

std::optional<double> BLEManager::lastHeardUptime(const QUuid& dongle) const
{
    // A connected dongle counts as heard at this very moment, even if it has sent nothing for a
    // while. For others the last noted time is returned, or nullopt when they were not heard in
    // this run.
    if (isPeripheralConnected() && blePeripheral.get()->identifier() == dongle)
        return Clock::uptime();
    const auto it = lastHeard_.constFind(dongle);
    return it == lastHeard_.constEnd() ? std::nullopt : std::optional(*it);
}

void BLEManager::noteHeard(const QUuid& identifier)
{
    // A few dozen dongles at most are ever heard in a run; each keeps only its last time.
    lastHeard_.insert(identifier, Clock::uptime());
}

bool BLEManager::isLinkReady() const
{
    // Stricter than isPeripheralConnected: between the connection and the end of discovery there
    // is a link but no usable transmit characteristic, and this still answers false.
    return isPeripheralConnected() && onCurrentLink(blePeripheral.get(), txCharacteristic);
}

bool BLEManager::onCurrentLink(
    const std::shared_ptr<BlePeripheral>& peripheral, const std::shared_ptr<BleCharacteristic>& characteristic)
{
    if (!peripheral || !characteristic)
        return false;
    // Looks for the characteristic's service object in the peripheral's present list, not for its
    // UUID. After a reconnection the same UUID comes back on new objects, so a match by UUID would
    // let a characteristic of the earlier link through.
    const auto service = characteristic->service();
    const auto& services = peripheral->services();
    return service && services && std::find(services->begin(), services->end(), service) != services->end();
}

void BLEManager::connectToPeripheral(const std::shared_ptr<BlePeripheral>& peripheral)
{
    if (!peripheral)
        return;
    // The earlier wish is cancelled first. That also marks the old dongle as abandoned, so if its
    // connection still completes later, centralDidConnect refuses it.
    if (intendedPeripheral && intendedPeripheral->identifier() != peripheral->identifier())
        cancelConnectionAttempt(intendedPeripheral, QStringLiteral("superseded"));
    // Has to happen before the connection is made or synthesized below, because centralDidConnect
    // refuses an abandoned identifier before it looks at the intended one.
    abandonedPeripheralIDs.remove(peripheral->identifier());
    if (pendingCut_ && sameIdentity(pendingCut_, peripheral)) {
        pendingCut_.reset(); // wanted again: the link stays
        pendingCutDeadline_.cancel();
    }
    intendedPeripheral = peripheral;
    // Another dongle makes the known characteristics worthless. For the same dongle they are kept
    // here, and centralDidConnect decides whether they still belong to the live link.
    if (!sameIdentity(blePeripheral.get(), peripheral)) {
        txCharacteristic.reset();
        rxCharacteristic.reset();
    }
    if (peripheral->state() == BlePeripheralState::connected && centralManager) {
        blePrint(QStringLiteral(
            "BLEManager(OS): connectToPeripheral on already-connected peripheral - synthesizing didConnect"));
        // For a link that is already up the callback is run directly, so discovery and the
        // announcement follow the same path as for a new link. It sets connectionInProgress to
        // false itself, hence the return before the flag is raised below.
        centralDidConnect(*centralManager, peripheral);
        return;
    }
    if (centralManager && peripheral->state() != BlePeripheralState::connected)
        centralManager->connect(peripheral);
    connectionInProgress = true;
    hardwareLimiterActive = false;
}

void BLEManager::cancelConnectionAttempt(const std::shared_ptr<BlePeripheral>& peripheral, const QString& reason)
{
    if (!peripheral)
        return;
    const auto keep = peripheral; // the argument may be one of the fields cleared below
    // Marked before the link is cut, so that a connection completing late is refused and a
    // scheduled autoReconnect finds the dongle unwanted.
    abandonedPeripheralIDs.insert(keep->identifier());
    if (sameIdentity(intendedPeripheral, keep)) {
        intendedPeripheral.reset();
        connectionInProgress = false;
    }
    // blePeripheral itself stays set. cutLink needs it to see whether writes are still out, and
    // centralDidDisconnect needs it to recognise the coming event as its own.
    if (sameIdentity(blePeripheral.get(), keep)) {
        lastRxAt.reset();
        isBLEConnected = false;
        intentionalDisconnect = true;
    }
    VoltaroLogger::important(
        QStringLiteral("BLEManager: Cancelling connection (") + reason + QStringLiteral(")"), LogCategory::ble);
    cutLink(keep);
}

// Cuts the link at once unless writes on it still wait for an acknowledgement. In that case the
// cut is postponed until the last one is answered or kWriteDrainTimeout has passed, whichever
// comes first.
void BLEManager::cutLink(const std::shared_ptr<BlePeripheral>& peripheral)
{
    if (!centralManager || !peripheral)
        return;
    // The list of unacknowledged writes is cleared lazily, so a non-empty list alone proves
    // nothing. It concerns this link only when its generation is the present one and the
    // peripheral is the connected one in use.
    const bool writesOut = sameIdentity(blePeripheral.get(), peripheral)
        && peripheral->state() == BlePeripheralState::connected && writesGeneration_ == connectionGeneration
        && !unacknowledgedWrites_.empty();
    if (!writesOut) {
        centralManager->cancelPeripheralConnection(peripheral);
        return;
    }
    // Cutting the link at once would drop what was just written: a timer set as we let go of the
    // dongle would never reach it.
    if (pendingCut_ && sameIdentity(pendingCut_, peripheral))
        return;
    // There is room for one postponed cut. One waiting for another dongle is carried out now,
    // before its place is taken.
    if (pendingCut_)
        finishPendingCut();
    VoltaroLogger::debug(QStringLiteral("BLEManager: %1 write(s) still on their way - the link is cut once they arrive")
                             .arg(unacknowledgedWrites_.size()),
        LogCategory::ble);
    pendingCut_ = peripheral;
    // Remembers which link was to be cut. If the dongle is connected again before the cut falls
    // due, connectionGeneration has moved on and finishPendingCut leaves the new link alone.
    pendingCutGeneration_ = connectionGeneration;
    std::weak_ptr<BLEManager> weak = weak_from_this();
    // A fallback for a dongle that stops answering; otherwise the acknowledgement of the last
    // write, in peripheralDidWriteValue, triggers the cut sooner.
    pendingCutDeadline_ = MainQueue::after(kWriteDrainTimeout, [weak] {
        if (auto self = weak.lock())
            self->finishPendingCut();
    });
}

void BLEManager::finishPendingCut()
{
    pendingCutDeadline_.cancel();
    // Empties the field before acting. The deadline and the task posted after the last
    // acknowledgement may both get here, and the second one then finds null and returns.
    const auto peripheral = std::exchange(pendingCut_, nullptr);
    // A link made again meanwhile is wanted: it is not the one to cut.
    if (!peripheral || !centralManager || connectionGeneration != pendingCutGeneration_)
        return;
    centralManager->cancelPeripheralConnection(peripheral);
}

// With unlessMatching given, the wish for that dongle is spared: if A is wanted and A is passed,
// nothing happens, while passing B cancels A. Without it, whichever dongle is wanted is cancelled.
void BLEManager::cancelIntendedPeripheral(const QString& reason, std::optional<QUuid> unlessMatching)
{
    if (intendedPeripheral && (!unlessMatching || *unlessMatching != intendedPeripheral->identifier()))
        cancelConnectionAttempt(intendedPeripheral, reason);
}

void BLEManager::centralDidConnect(BleCentral& central, const std::shared_ptr<BlePeripheral>& peripheral)
{
    noteHeard(peripheral->identifier());
    bool accept;
    // The order of the tests matters. An abandoned dongle is refused even while nothing else is
    // wanted; next, a wanted dongle admits only itself; with none wanted, an idle manager takes
    // the newcomer, and a connected one accepts only the dongle it already uses.
    if (abandonedPeripheralIDs.contains(peripheral->identifier()))
        accept = false;
    else if (intendedPeripheral)
        accept = intendedPeripheral->identifier() == peripheral->identifier();
    else if (!isBLEConnected.get())
        accept = true;
    else
        accept = sameIdentity(blePeripheral.get(), peripheral);

    if (!accept) {
        VoltaroLogger::important(
            QStringLiteral("BLEManager: Rejecting unexpected connection ") + uuidText(peripheral->identifier()),
            LogCategory::ble);
        central.cancelPeripheralConnection(peripheral);
        return;
    }

    intendedPeripheral = peripheral;
    // From here on the firmware report, the charge deadline report, the session's rename, the
    // pending writes and a postponed cut of the previous generation no longer match. This also
    // holds for a connection synthesized on a live link, so its reports have to come in again.
    ++connectionGeneration;
    // A new link reports its own capabilities; until then it has none (it may be another dongle).
    setDeviceCapabilities(0);
    // Characteristics of an earlier link are dead objects: a write through them would be dropped.
    // A live link asked for again keeps its own.
    if (!onCurrentLink(peripheral, txCharacteristic))
        txCharacteristic.reset();
    if (!onCurrentLink(peripheral, rxCharacteristic))
        rxCharacteristic.reset();
    isBLEConnected = true;
    blePrint(QStringLiteral("*****************************"));
    blePrint(QStringLiteral("BLEManager: Connection complete"));
    blePeripheral = peripheral;
    blePrint(QStringLiteral("BLEManager: Peripheral info: ") + peripheral->description());
    connectionInProgress = false;
    if (centralManager)
        centralManager->stopScan();
    data.clear();
    // The delegate has to be in place before discovery is requested, since the answer comes back
    // through it.
    peripheral->setDelegate(weak_from_this());
    ensureDelegatesAlive(QStringLiteral("didConnect"));
    peripheral->discoverServices(DongleIdentity::dongleServiceUUIDs());

    // A candidate under test is nobody's dongle yet: it takes no record's place until it is
    // confirmed (the connection service then writes the record).
    if (orchestration().verifyingCandidates())
        return;
    // The accepted dongle's identifier is tied to the selected settings record. Without a valid
    // record the link works all the same and merely leaves no entry.
    const int index = selectedDeviceIndex();
    if (!isValidDeviceIndex(index))
        return;
    const QUuid id = peripheral->identifier();
    SettingsStore::shared().modify(
        static_cast<std::size_t>(index), [id](SettingsStruct& s) { s.bindDeviceAddress(id); });
}

std::optional<std::vector<BleUuid>> BLEManager::advertisedServiceUUIDs(const QUuid& identifier) const
{
    // A linear search over a list whose length recordAdvertisedServices limits. An entry found
    // here is not empty, because advertisements without services are not recorded; nullopt means
    // none is on record.
    for (const auto& [id, list] : advertisedServiceUUIDs_)
        if (id == identifier)
            return list;
    return std::nullopt;
}

void BLEManager::recordAdvertisedServices(const QUuid& identifier, const BleAdvertisementData& advertisement)
{
    // Joins the three kinds of service lists an advertisement can carry. Nothing is sorted or made
    // unique, so a UUID named in two of them appears twice.
    std::vector<BleUuid> list = advertisement.serviceUUIDs;
    list.insert(list.end(), advertisement.overflowServiceUUIDs.begin(), advertisement.overflowServiceUUIDs.end());
    list.insert(list.end(), advertisement.solicitedServiceUUIDs.begin(), advertisement.solicitedServiceUUIDs.end());
    // An advertisement that names no service must not wipe out what an earlier one from the same
    // dongle told.
    if (list.empty())
        return;
    for (auto& entry : advertisedServiceUUIDs_) {
        if (entry.first == identifier) {
            entry.second = std::move(list);
            return;
        }
    }
    // When the table is full the entry at the front leaves. An update keeps its position, so the
    // order is that of first recording: a dongle seen early can be dropped although it advertised
    // a moment ago.
    if (advertisedServiceUUIDs_.size() >= static_cast<std::size_t>(maxAdvertisedServiceEntries))
        advertisedServiceUUIDs_.erase(advertisedServiceUUIDs_.begin());
    advertisedServiceUUIDs_.emplace_back(identifier, std::move(list));
}

// --- write path and names ---

void BLEManager::sendMessage(const QString& text, const QString& origin)
{
    // Only queues the text. The line printed below therefore says that sending was asked for, not
    // that the dongle received anything.
    if (messageSender)
        messageSender->enqueueMessage(text, false);
    blePrint(
        [&] { return QStringLiteral("Sending text: ") + redactCommand(text) + QStringLiteral(", Origin: ") + origin; });
}

// True means the text was handed to the peripheral, not that it arrived; `done` is called later,
// from peripheralDidWriteValue, with the error if there was one. When false is returned `done` is
// not called, so the caller has to handle the refusal itself.
bool BLEManager::writeValue(const QString& text, WriteCompletion done)
{
    bool allowed;
    // Takes the four characters after "AT+" as the command name; for AT+PIO21 that would be PIO2.
    // The length test makes sure four are present. Names in the charge deadline set are judged by
    // the unit's capability report, and the rest by its firmware version.
    if (text.startsWith(QStringLiteral("AT+")) && text.size() - 3 >= 4
        && FirmwareCommandGate::chargeDeadlineCommandNames().contains(text.mid(3, 4)))
        allowed = unitSupportsChargeDeadline();
    else
        allowed = FirmwareCommandGate::firmwareAccepts(text, firmwareVersionForCurrentLink());
    if (!allowed) {
        const auto version = firmwareVersionForCurrentLink();
        VoltaroLogger::important(QStringLiteral("BLEManager: not sending ") + redactCommand(text)
                + QStringLiteral(" - unit firmware ")
                + (version ? QStringLiteral("v") + QString::number(*version) : QStringLiteral("not yet reported"))
                + QStringLiteral(" does not take it"),
            LogCategory::ble);
        return false;
    }
    const auto peripheral = blePeripheral.get();
    if (!peripheral || !onCurrentLink(peripheral, txCharacteristic))
        return false;
    // The first write on a new link clears out what the previous one left unanswered. Without this
    // an acknowledgement would be matched to an old command, since matching goes by order alone.
    if (writesGeneration_ != connectionGeneration) {
        writesGeneration_ = connectionGeneration;
        unacknowledgedWrites_.clear();
    }
    // Entered before the write is issued, so the entry exists whenever the answer comes. Answers
    // carry no text of their own here: the oldest entry is taken as the one acknowledged, so
    // writes must be recorded in the order in which they are issued.
    unacknowledgedWrites_.push_back({text, std::move(done)});
    peripheral->writeValue(text.toUtf8(), txCharacteristic, BleWriteType::withResponse);
    return true;
}

void BLEManager::noteAcknowledged(const QUuid& dongle, const QString& text)
{
    // The remembered state belongs to one dongle. An acknowledgement from another starts afresh,
    // so the first dongle's output and timer mode are not taken for the second's.
    if (writtenTo_ != dongle) {
        writtenTo_ = dongle;
        written_ = {};
    }
    // Arming a timer switches the output as its first window asks.
    if (text == QLatin1String("AT+PIO21")) {
        written_.outputOn = true;
    } else if (text == QLatin1String("AT+PIO20")) {
        written_.outputOn = false;
    } else if (text == QLatin1String("AT+PWMT0")) {
        // Mode 0 changes only the timer mode; whatever was last noted about the output stays as it
        // was, unlike modes 1 and 2 below.
        written_.timerMode = 0;
    } else if (text == QLatin1String("AT+PWMT1")) {
        written_.timerMode = 1;
        written_.outputOn = true;
    } else if (text == QLatin1String("AT+PWMT2")) {
        written_.timerMode = 2;
        written_.outputOn = false;
    }
}

bool BLEManager::hasWritesOnTheirWay() const
{
    // The generation is compared because entries of an earlier link stay in the list until the
    // next write clears them.
    return isPeripheralConnected() && writesGeneration_ == connectionGeneration && !unacknowledgedWrites_.empty();
}

bool BLEManager::hasWriteOnItsWay(const QString& text) const
{
    // Compares the whole text, and only against writes already issued. A command still waiting in
    // the message sender's queue is not found here.
    return hasWritesOnTheirWay()
        && std::any_of(unacknowledgedWrites_.begin(), unacknowledgedWrites_.end(),
            [&](const UnacknowledgedWrite& write) { return write.text == text; });
}

bool BLEManager::unitSupportsChargeDeadline() const
{
    if (!isPeripheralConnected())
        return false;
    const auto& peripheral = blePeripheral.get();
    // A unit that has not reported yet counts as not supporting the deadline. The report has to
    // come from this dongle and on this link, so one received before a reconnection does not
    // count.
    if (!chargeDeadlineReport || chargeDeadlineReport->id != peripheral->identifier()
        || chargeDeadlineReport->generation != connectionGeneration || !chargeDeadlineReport->supported)
        return false;
    if (!txCharacteristic)
        return false;
    const auto service = txCharacteristic->service();
    if (!service)
        return false;
    // A second condition besides the report: the transmit characteristic must belong to one of
    // these services, whatever the capability bit says.
    static const QSet<QString> deadlineServiceIDs {QStringLiteral("ffd8"), QStringLiteral("ffef"),
        QStringLiteral("ffd7"), QStringLiteral("ffee"), QStringLiteral("ffd6"), QStringLiteral("ffaa")};
    // Brings the long form of a standard 16-bit UUID down to its four digits:
    // 0000ffd8-0000-1000-8000-00805f9b34fb becomes ffd8. Another long UUID stays as it is and so
    // matches nothing in the set.
    QString id = service->uuid().uuidString().toLower();
    if (id.size() == 36 && id.startsWith(QStringLiteral("0000"))
        && id.endsWith(QStringLiteral("-0000-1000-8000-00805f9b34fb")))
        id = id.mid(4, 4);
    return deadlineServiceIDs.contains(id);
}

bool BLEManager::sendChargeDeadlineCommand(const QString& text)
{
    if (!unitSupportsChargeDeadline())
        return false;
    const std::uint64_t generation = connectionGeneration;
    if (messageSender) {
        std::weak_ptr<BLEManager> weak = weak_from_this();
        BLEMessageSender::PendingMessage entry;
        entry.text = text;
        // Time passes between queueing and sending, so the entry carries its own condition. The
        // generation captured here ties the deadline to the present link: after a reconnection it
        // fails, even when the same dongle is back and supports the command.
        entry.shouldSend = [weak, generation]() {
            auto self = weak.lock();
            return self && self->connectionGeneration == generation && self->unitSupportsChargeDeadline();
        };
        entry.isConnectionAction = true;
        messageSender->enqueue(std::move(entry)); // a newer deadline takes a waiting one's place
    }
    // Says that the unit takes the command, not that the command was delivered.
    return true;
}

std::optional<std::int64_t> BLEManager::firmwareVersionForCurrentLink() const
{
    if (!isPeripheralConnected() || !firmwareReport)
        return std::nullopt;
    // Identifier and generation both have to match. After a reconnection of the same dongle the
    // version is unknown again until it reports anew, and writeValue then passes nullopt to the
    // firmware gate.
    if (firmwareReport->id != blePeripheral.get()->identifier() || firmwareReport->generation != connectionGeneration)
        return std::nullopt;
    return firmwareReport->version;
}

QString BLEManager::currentDeviceDisplayName() const
{
    const auto& peripheral = blePeripheral.get();
    // Names are tried from weak to strong: "unknown", the name the peripheral reports, the stored
    // name the user gave, and above them the rename made on the present link.
    QString chosen = peripheral && peripheral->name() ? *peripheral->name() : QStringLiteral("unknown");
    if (currentLinkRename && isPeripheralConnected() && currentLinkRename->id == peripheral->identifier()
        && currentLinkRename->generation == connectionGeneration) {
        chosen = currentLinkRename->name;
    } else if (peripheral) {
        if (const auto names = storedRenamedDevices()) {
            auto it = names->find(uuidText(peripheral->identifier()));
            if (it != names->end())
                chosen = it->second;
        }
    }
    // Cuts the name at a carriage return (character 13) and keeps the first piece that is not
    // empty: "Garage\rB" gives "Garage". A name that is empty or made only of carriage returns
    // gives "unknown".
    const QStringList pieces = chosen.split(QChar(13), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("unknown") : pieces.first();
}

void BLEManager::saveRenamedDevice(const QString& name, const QUuid& identifier)
{
    // Kept in two places: this copy counts for the present link only, and the stored map below
    // serves later ones. Stored names that are absent or unreadable are replaced by a map holding
    // just this entry.
    currentLinkRename = LinkRename {identifier, connectionGeneration, name};
    auto names = storedRenamedDevices().value_or(std::map<QString, QString> {});
    names[uuidText(identifier)] = name;
    storeRenamedDevices(names);
}

void BLEManager::removeRenamedDevices(const QSet<QUuid>& identifiers)
{
    auto names = storedRenamedDevices();
    if (!names)
        return;
    // The name of a connected dongle is copied into currentLinkRename before its stored entry is
    // erased, so the name shown stays the same until the link ends. Erasing first would leave
    // nothing to copy.
    if (isPeripheralConnected()) {
        const QUuid live = blePeripheral.get()->identifier();
        auto it = names->find(uuidText(live));
        if (identifiers.contains(live) && it != names->end())
            currentLinkRename = LinkRename {live, connectionGeneration, it->second};
    }
    for (const QUuid& id : identifiers)
        names->erase(uuidText(id));
    storeRenamedDevices(*names);
}

// --- Bluetooth state ---

void BLEManager::centralDidUpdateState(BleCentral& central)
{
    const BleManagerState state = central.state();
    // Counted for each state event, including a repeated one. checkForAlreadyConnectedPeripherals
    // compares the count to notice that an answer was asked for under an earlier state.
    ++bluetoothStateUpdates_;
    BluetoothPermissionMonitor::shared().update(state, central.bluetoothServiceRunning());
    switch (state) {
    case BleManagerState::unknown:
        VoltaroLogger::debug(QStringLiteral("BLEManager: Bluetooth state .unknown (pre-init)"), LogCategory::ble);
        return;
    case BleManagerState::resetting:
        VoltaroLogger::important(
            QStringLiteral("BLEManager: 🔄 BLE state .resetting — clearing peripherals"), LogCategory::ble);
        dropLink();
        return;
    case BleManagerState::unsupported:
        // The run tells the person in its own words (the window's banner, the headless line).
        VoltaroLogger::essential(central.bluetoothServiceRunning()
                ? QStringLiteral("BLEManager: ❌ Bluetooth unavailable: no Bluetooth adapter found")
                : QStringLiteral("BLEManager: ❌ Bluetooth unavailable: the BlueZ service (bluetoothd) is not running"),
            LogCategory::ble);
        return;
    case BleManagerState::unauthorized:
        VoltaroLogger::essential(QStringLiteral("BLEManager: ❌ Bluetooth permission denied"), LogCategory::ble);
        return;
    case BleManagerState::poweredOff:
        blePrint(QStringLiteral("BLEManager: ⚠️ Bluetooth is Powered Off. Clearing old references."));
        ensureDelegatesAlive(QStringLiteral("centralManagerDidUpdateState.poweredOff"));
        dropLink();
        return;
    case BleManagerState::poweredOn:
        handleBluetoothPoweredOn();
        return;
    }
    // Reached only by a value outside the cases above, since each of those returns.
    VoltaroLogger::error(
        QStringLiteral("BLEManager: Unknown BleManagerState rawValue: ") + QString::number(static_cast<int>(state)),
        LogCategory::ble);
}

// Ends the link without waiting for unacknowledged writes, because the adapter is going away.
// intendedPeripheral is left set, so the dongle that was wanted remains so when Bluetooth returns.
void BLEManager::dropLink()
{
    handOverWhenAnnounced_.reset();
    const auto peripheral = blePeripheral.get();
    if (peripheral && peripheral->state() != BlePeripheralState::disconnected && centralManager)
        centralManager->cancelPeripheralConnection(peripheral);
    // The two lists run in parallel: RSSIs[i] belongs to peripherals[i]. They must be cleared,
    // extended and replaced together.
    peripherals.clear();
    RSSIs.clear();
    blePeripheral = nullptr;
    isBLEConnected = false;
    setDeviceCapabilities(0);
}

void BLEManager::handleBluetoothPoweredOn()
{
    blePrint(QStringLiteral("BLEManager: ✅ Bluetooth is Powered On. Let's scan or reconnect."));
    ensureDelegatesAlive(QStringLiteral("centralManagerDidUpdateState.poweredOn"));
    peripherals.clear();
    RSSIs.clear();
    // The launch flag is cleared only inside the callback. If Bluetooth changes state before the
    // answer comes, the callback is dropped, the flag stays set, and the next power-on is handled
    // as the launch again. The bare `this` holds because the callback runs either at once or after
    // a weak pointer to the manager was locked.
    if (AppLaunchState::shared().appJustLaunched) {
        // Linux relaunches nothing for us; a dongle BlueZ still holds connected is taken over here.
        checkForAlreadyConnectedPeripherals([this](std::vector<std::shared_ptr<BlePeripheral>> restored) {
            adoptConnectedDonglesAtLaunch(restored);
            orchestration().handleBluetoothPoweredOn(QStringLiteral("Bluetooth powered on at app launch"));
            AppLaunchState::shared().appJustLaunched = false;
        });
        return;
    }
    checkForAlreadyConnectedPeripherals([this](std::vector<std::shared_ptr<BlePeripheral>> connected) {
        if (!connected.empty()) {
            blePrint(QStringLiteral("BLEManager: Found %1 already-connected peripheral(s) after Bluetooth power on")
                         .arg(connected.size()));
            // No hand-over is made at this point: it follows when the dongle's link has been
            // rebuilt and announced, or when restoring it times out.
            handleAlreadyConnectedPeripherals(connected);
            return;
        }
        handOverWithoutConnectedDongle();
    });
}

void BLEManager::handOverWithoutConnectedDongle()
{
    if (orchestration().controlEngineRunning())
        blePrint(
            QStringLiteral("BLEManager: Bluetooth powered on and ControlEngine is active. Notifying ControlEngine."));
    else
        blePrint(QStringLiteral("BLEManager: Bluetooth powered on. ControlEngine not active. MainEngineService will "
                                "start connection flow."));
    // This reason reaches the orchestration only when no control engine runs; otherwise handOver
    // posts a notification that does not carry it.
    handOver(QStringLiteral("Bluetooth powered on, no control engine"));
}

void BLEManager::adoptConnectedDonglesAtLaunch(const std::vector<std::shared_ptr<BlePeripheral>>& restored)
{
    // Told once per start, also when BlueZ held nothing: the orchestration decides on the count.
    std::int64_t adopted = 0;
    if (restored.empty()) {
        UserInfo none;
        none.set(QStringLiteral("peripheralCount"), adopted);
        NotificationCenter::shared().post(stateRestoredNotification, none);
        return;
    }
    VoltaroLogger::essential(
        QStringLiteral("🔵 STATE RESTORATION: adopting dongles BlueZ already holds connected"), LogCategory::ble);
    VoltaroLogger::important(QStringLiteral("🔵 RESTORING %1 peripheral(s)").arg(restored.size()), LogCategory::ble);
    for (const auto& r : restored) {
        VoltaroLogger::important(QStringLiteral("Restored peripheral: ") + nameOrUnknown(r) + QStringLiteral(" (")
                + uuidText(r->identifier()) + QStringLiteral(")"),
            LogCategory::ble);
        // Listed even when not adopted, with 0 standing in for the signal strength so that the two
        // lists stay in step. The next advertisement from the dongle replaces it.
        peripherals.push_back(r);
        RSSIs.push_back(0);
        r->setDelegate(weak_from_this());
        // With nothing wanted beforehand and two dongles held, the first becomes the intended one
        // and the second is skipped: both are listed, but the count posted is 1.
        if (intendedPeripheral && intendedPeripheral->identifier() != r->identifier())
            continue; // only the first one is wanted; the system link of the others is not ours to end
        abandonedPeripheralIDs.remove(r->identifier());
        intendedPeripheral = r;
        ++adopted;
        if (r->state() == BlePeripheralState::connected) {
            VoltaroLogger::important(
                QStringLiteral("Peripheral was connected - maintaining connection"), LogCategory::ble);
            MainQueue::post([]() { GlobalVoltaroState::shared().engineHandshakePending = true; });
            blePeripheral = r;
            isBLEConnected = true;
            r->discoverServices(std::nullopt);
        } else {
            VoltaroLogger::important(
                QStringLiteral("Peripheral was disconnected - attempting reconnection"), LogCategory::ble);
            if (centralManager)
                centralManager->connect(r);
        }
    }
    UserInfo info;
    info.set(QStringLiteral("peripheralCount"), adopted);
    NotificationCenter::shared().post(stateRestoredNotification, info);
    VoltaroLogger::essential(QStringLiteral("🔵 STATE RESTORATION COMPLETE"), LogCategory::ble);
}

// Takes exactly one of two ways: a running control engine is told by notification, and without one
// the orchestration is called directly.
void BLEManager::handOver(const QString& reason)
{
    auto& link = orchestration();
    if (link.controlEngineRunning()) {
        NotificationCenter::shared().post(Notifications::requestHandleBluetoothPoweredOn);
        return;
    }
    link.handleBluetoothPoweredOn(reason);
}

void BLEManager::checkForAlreadyConnectedPeripherals(
    std::function<void(std::vector<std::shared_ptr<BlePeripheral>>)> then)
{
    // Without a central the callback still runs, at once and with an empty list, so the caller's
    // flow goes on.
    if (!centralManager) {
        then({});
        return;
    }
    // Suppose the question is asked at count 4 and Bluetooth then switches off, which makes it 5.
    // The late answer no longer matches and `then` is not called, so peripherals from before the
    // change are not taken up.
    const std::uint64_t askedUnder = bluetoothStateUpdates_;
    centralManager->retrieveConnectedPeripherals(DongleIdentity::dongleServiceUUIDs(),
        [weak = weak_from_this(), askedUnder, then = std::move(then)](
            std::vector<std::shared_ptr<BlePeripheral>> list) {
            auto self = weak.lock();
            if (!self || self->bluetoothStateUpdates_ != askedUnder)
                return;
            if (!list.empty()) {
                VoltaroLogger::important(
                    QStringLiteral("BLEManager: Found %1 already-connected Voltaro peripheral(s)").arg(list.size()),
                    LogCategory::ble);
                for (const auto& p : list)
                    VoltaroLogger::important(QStringLiteral("  - ") + nameOrUnknown(p) + QStringLiteral(" (")
                            + uuidText(p->identifier()) + QStringLiteral(") state: ")
                            + QString::number(static_cast<int>(p->state())),
                        LogCategory::ble);
            }
            then(std::move(list));
        });
}

void BLEManager::handleAlreadyConnectedPeripherals(const std::vector<std::shared_ptr<BlePeripheral>>& list)
{
    if (list.empty())
        return;
    // Only the first dongle of the list is considered, and it is left alone when a different one
    // is wanted.
    const auto p = list.front();
    VoltaroLogger::important(
        QStringLiteral("BLEManager: Restoring connection to already-connected peripheral: ") + nameOrUnknown(p),
        LogCategory::ble);
    if (intendedPeripheral && intendedPeripheral->identifier() != p->identifier())
        return;
    abandonedPeripheralIDs.remove(p->identifier());
    intendedPeripheral = p;
    blePeripheral = p;
    p->setDelegate(weak_from_this());
    peripherals = {p};
    RSSIs = {0};

    if (p->state() != BlePeripheralState::connected) {
        VoltaroLogger::important(
            QStringLiteral("BLEManager: Peripheral not yet connected - initiating connection"), LogCategory::ble);
        if (centralManager)
            centralManager->connect(p);
        std::weak_ptr<BLEManager> weak = weak_from_this();
        const QUuid id = p->identifier();
        // The wait may have been overtaken by events, so the state is checked again: another
        // dongle wanted, this one connected or any link up means there is nothing to cancel. The
        // captured `p` keeps the peripheral object alive until then.
        MainQueue::after(restorationTimeout, [weak, p, id]() {
            auto self = weak.lock();
            if (!self)
                return;
            if (!self->intendedPeripheral || self->intendedPeripheral->identifier() != id
                || p->state() == BlePeripheralState::connected || self->isBLEConnected.get())
                return;
            VoltaroLogger::important(
                QStringLiteral("BLEManager: Restoring the already-connected peripheral timed out - "
                               "cancelling and starting the normal connection flow"),
                LogCategory::ble);
            if (self->centralManager)
                self->centralManager->cancelPeripheralConnection(p);
            // The wish is dropped before the hand-over, because while it stands centralDidConnect
            // refuses any other dongle.
            self->intendedPeripheral.reset();
            self->blePeripheral = nullptr;
            self->peripherals.clear();
            self->RSSIs.clear();
            self->handOver(QStringLiteral("Restoring already-connected peripheral timed out"));
        });
        return;
    }
    VoltaroLogger::important(
        QStringLiteral("BLEManager: Peripheral already in connected state - discovering services"), LogCategory::ble);
    isBLEConnected = true;
    // A dongle whose services were known is handed over, once its rebuilt link is announced.
    const auto known = p->services();
    if (known && !known->empty())
        handOverWhenAnnounced_ = p->identifier();
    // The link is rebuilt in full even when services are known: characteristic references from an
    // earlier link may be stale and notifications are off after a reconnection.
    p->discoverServices(std::nullopt);
}

// --- GATT discovery ---

bool BLEManager::passesLinkCheck(const std::shared_ptr<BlePeripheral>& peripheral) const
{
    // Discovery answers can arrive late. One counts only if its dongle is still both wanted and in
    // use and was not given up meanwhile, as happens to a link that stays up only for its last
    // writes.
    return peripheral && sameIdentity(intendedPeripheral, peripheral) && sameIdentity(blePeripheral.get(), peripheral)
        && !abandonedPeripheralIDs.contains(peripheral->identifier());
}

void BLEManager::peripheralDidDiscoverServices(
    const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>& error)
{
    blePrint(kStars55);
    if (error) {
        blePrint(QStringLiteral("Error discovering services: ") + error->localizedDescription);
        discoveryFailed(peripheral, error);
        return;
    }
    const auto services = peripheral->services();
    if (!services || services->empty()) {
        // An empty service list is treated like an error: without a service there are no
        // characteristics to find, and the link would stay connected but useless.
        discoveryFailed(peripheral, std::nullopt);
        return;
    }
    const int index = selectedDeviceIndex();
    // Nor does a candidate's model overwrite the selected record's.
    const bool bindsRecord = !orchestration().verifyingCandidates();
    const auto& familyIDs = DongleIdentity::ownServiceIDs();
    const auto& dongleIDs = DongleIdentity::dongleServiceIDs();
    QStringList descriptions;
    for (const auto& service : *services) {
        const QString full = service->uuid().uuidString().toLower();
        const QString shortID = DongleIdentity::shortServiceID(service->uuid().uuidString());
        // Only a service of the dongle family names the model: an adopted dongle also reports
        // generic services (device information, battery) that must not overwrite it.
        const bool names
            = familyIDs.contains(shortID) || std::find(dongleIDs.begin(), dongleIDs.end(), shortID) != dongleIDs.end();
        // Saved for each matching service, so if a dongle lists two of the family, the later one
        // remains as the record's deviceType.
        if (names && bindsRecord && isValidDeviceIndex(index)) {
            auto& store = SettingsStore::shared();
            store.modify(static_cast<std::size_t>(index), [&](SettingsStruct& s) { s.deviceType = shortID; });
            store.saveSettings(store.settings());
        }
        const QString display
            = DongleIdentity::deviceTypeDisplayName(shortID).value_or(QStringLiteral("Unknown Voltaro Device"));
        blePrint(QStringLiteral("BLEManager: Full UUID: ") + full);
        blePrint(QStringLiteral("BLEManager: Short UUID: ") + shortID);
        blePrint(QStringLiteral("BLEManager: Resolved device type: ") + display);
        blePrint(QStringLiteral("BLEManager: Stored service UUID: ") + shortID + QStringLiteral(" at location: ")
            + QString::number(index));
        descriptions << service->uuid().uuidString();
        // Asked for each service, generic ones included. The answers come back one service at a
        // time to peripheralDidDiscoverCharacteristics.
        peripheral->discoverCharacteristics(std::nullopt, service);
    }
    blePrint(QStringLiteral("Discovered Services: [") + descriptions.join(QStringLiteral(", ")) + QStringLiteral("]"));
}

void BLEManager::peripheralDidDiscoverCharacteristics(const std::shared_ptr<BlePeripheral>& peripheral,
    const std::shared_ptr<BleService>& service, const std::optional<BleError>& error)
{
    if (!passesLinkCheck(peripheral))
        return;
    blePrint(kStars55);
    if (error) {
        blePrint(QStringLiteral("Error discovering characteristics: ") + error->localizedDescription);
        discoveryFailed(peripheral, error);
        return;
    }
    if (!service || !service->characteristics())
        return;
    const auto& characteristics = *service->characteristics();
    blePrint(QStringLiteral("Found %1 characteristics!").arg(characteristics.size()));
    // Both flags start anew for each service, so the receive and transmit characteristics have to
    // be found in the same one. The answer for a battery service, for instance, ends at the check
    // below without announcing anything.
    bool receive = false;
    bool transmit = false;
    for (const auto& c : characteristics) {
        if (c->uuid() == DongleIdentity::rxCharacteristicUUID()) {
            rxCharacteristic = c;
            // Replies from the dongle arrive as notifications, so the subscription is needed for
            // peripheralDidUpdateValue to see them; the read fetches the value already present.
            peripheral->setNotifyValue(true, c);
            peripheral->readValue(c);
            blePrint(QStringLiteral("Rx Characteristic: ") + c->uuid().uuidString());
            receive = true;
        }
        // Tested on its own and not as an else branch: should the two UUIDs be equal, one
        // characteristic serves both directions.
        if (c->uuid() == DongleIdentity::txCharacteristicUUID()) {
            txCharacteristic = c;
            blePrint(QStringLiteral("Tx Characteristic: ") + c->uuid().uuidString());
            transmit = true;
        }
        peripheral->discoverDescriptors(c);
    }
    if (!receive || !transmit)
        return;
    blePrint(QStringLiteral("BLE Peripheral: ") + peripheral->description());
    intentionalDisconnect = false;
    // The count of lost links is reset here and not already on connecting. A dongle that connects
    // but drops before its characteristics are found keeps counting towards the limit in
    // centralDidDisconnect.
    unintentionalDisconnectCounter = 0;
    UserInfo info;
    info.set(NotificationKeys::peripheral, std::shared_ptr<BlePeripheral>(peripheral));
    NotificationCenter::shared().post(Notifications::peripheralConnected, info, peripheral);
    NotificationCenter::shared().post(Notifications::peripheralCharacteristicsDiscovered, info, peripheral);
    if (handOverWhenAnnounced_ == peripheral->identifier()) {
        handOverWhenAnnounced_.reset();
        handOver(QStringLiteral("Restored already-connected peripheral after wake"));
    }
}

void BLEManager::discoveryFailed(const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>& error)
{
    handOverWhenAnnounced_.reset();
    if (!passesLinkCheck(peripheral))
        return;
    VoltaroLogger::important(QStringLiteral("BLEManager: GATT discovery failed (")
            + (error ? error->localizedDescription : QStringLiteral("no services"))
            + QStringLiteral(") - dropping link"),
        LogCategory::ble);
    UserInfo info;
    if (error)
        info.set(QStringLiteral("error"), *error);
    // Posted before the cancellation, so listeners called directly still find the wanted dongle
    // set. The cancellation then marks it as abandoned, which keeps the automatic reconnection
    // from trying it again.
    NotificationCenter::shared().post(peripheralConnectionFailedNotification, info, peripheral);
    cancelConnectionAttempt(peripheral, QStringLiteral("gatt discovery failed"));
}

void BLEManager::autoReconnect(const std::shared_ptr<BlePeripheral>& peripheral)
{
    // Runs after a delay, so everything is checked afresh. Meanwhile another dongle may have been
    // chosen, this one given up, or the link restored by other means; in each case nothing is
    // done.
    const auto b = blePeripheral.get();
    if (!b)
        return;
    if (!intendedPeripheral || intendedPeripheral->identifier() != peripheral->identifier())
        return;
    if (b->identifier() != peripheral->identifier())
        return;
    if (!abandonedPeripheralIDs.contains(peripheral->identifier()) && b->state() != BlePeripheralState::connected) {
        blePrint(QStringLiteral(" Reconnecting to BLE device..."));
        connectToPeripheral(b);
    }
}

void BLEManager::setPersistentPowerState()
{
    const int index = selectedDeviceIndex();
    if (!isValidDeviceIndex(index))
        return;
    // Queues two commands from the selected record. With persistentBEFC set and persistentAFTC
    // not, they are AT+PBEF1 and AT+PAFT0.
    const auto& record = SettingsStore::shared().settings()[static_cast<std::size_t>(index)];
    const QString b = record.persistentBEFC ? QStringLiteral("1") : QStringLiteral("0");
    const QString a = record.persistentAFTC ? QStringLiteral("1") : QStringLiteral("0");
    blePrint(QStringLiteral("BLEManager: Setting persistent power state: PBEF ") + b + QStringLiteral(", PAFT ") + a);
    if (messageSender)
        messageSender->enqueueMessage(QStringLiteral("AT+PBEF") + b, false);
    if (messageSender)
        messageSender->enqueueMessage(QStringLiteral("AT+PAFT") + a, false);
}

// --- link loss and reply intake ---

void BLEManager::linkDownReset()
{
    connectionInProgress = false;
    lastRxAt.reset();
    GlobalVoltaroState::shared().chargingSchedulerActive = false;
    hardwareLimiterActive = false;
}

void BLEManager::centralDidDisconnect(
    BleCentral&, const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>&)
{
    // Comes before the identity check below, because the dongle waiting to be cut may no longer be
    // the one in use.
    if (pendingCut_ && sameIdentity(pendingCut_, peripheral)) {
        pendingCut_.reset(); // gone already
        pendingCutDeadline_.cancel();
    }
    if (!sameIdentity(blePeripheral.get(), peripheral))
        return;
    setDeviceCapabilities(0); // no dongle linked: none of its capabilities are shown
    const bool abandoned = abandonedPeripheralIDs.contains(peripheral->identifier());
    NotificationCenter::shared().post(Notifications::peripheralDisconnected);
    // A dongle given up is neither reset nor reconnected. Its successor may be connecting already,
    // and linkDownReset would clear the connectionInProgress that belongs to that attempt.
    if (abandoned) {
        intentionalDisconnect = false;
        return;
    }
    if (intentionalDisconnect) {
        linkDownReset();
        unintentionalDisconnectCounter = 0;
        intentionalDisconnect = false;
        return;
    }
    blePrint(QStringLiteral("BLEManager: Unintentional disconnect detected. Attempting auto-reconnect..."));
    // Losses with counter 0 and 1 each schedule a reconnection and raise it to 1 and 2; the third
    // finds 2 and gives up. Only losses without a fully discovered link or an intended disconnect
    // in between add up, as both of those reset the counter.
    if (unintentionalDisconnectCounter <= 1) {
        ++unintentionalDisconnectCounter;
        std::weak_ptr<BLEManager> weak = weak_from_this();
        MainQueue::after(autoReconnectDelay, [weak, peripheral]() {
            if (auto self = weak.lock())
                self->autoReconnect(peripheral);
        });
        return;
    }
    blePrint(QStringLiteral("BLEManager: Reconnection failed multiple times, setting persistent power state and "
                            "stopping further attempts."));
    setPersistentPowerState();
    linkDownReset();
}

void BLEManager::peripheralDidUpdateValue(const std::shared_ptr<BlePeripheral>& peripheral,
    const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>&)
{
    // Compares the characteristic object itself, so a late value from an earlier link's
    // characteristic is ignored, as is one from a characteristic other than the receive one.
    if (!rxCharacteristic || characteristic != rxCharacteristic || !characteristic->value())
        return;
    const QByteArray bytes = *characteristic->value();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Bytes that are not valid UTF-8 are dropped whole: nothing is posted, and the dongle is not
    // noted as heard.
    if (decoder.hasError())
        return;
    // Trimmed at both ends: whitespace, line ends and other control characters.
    qsizetype begin = 0, end = text.size();
    auto trimmable = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    while (begin < end && trimmable(text[begin]))
        ++begin;
    while (end > begin && trimmable(text[end - 1]))
        --end;
    // The trimmed copy serves only to recognise the two reports below; listeners receive the text
    // as it came, line ends included.
    const QString trimmed = text.mid(begin, end - begin);
    const bool currentLink = sameIdentity(blePeripheral.get(), peripheral);
    if (currentLink && trimmed.startsWith(QStringLiteral("OK+CAPA:"))) {
        // Skips the eight characters of "OK+CAPA:" and reads up to the first semicolon. From
        // "OK+CAPA:2097152;1" it takes 2097152, which is bit 21 alone, so the deadline counts as
        // supported.
        const QString first = trimmed.mid(8).section(u';', 0, 0);
        bool ok = false;
        const quint32 value = first.toUInt(&ok, 10);
        // The digit check turns away forms that toUInt would accept, such as a leading plus sign.
        // Text that is no number, or one beyond 32 bits, counts as 0; the report is then still
        // stored as unsupported and replaces an earlier positive one.
        const bool numeric = ok && !first.isEmpty()
            && std::all_of(first.begin(), first.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const quint32 bits = numeric ? value : 0;
        chargeDeadlineReport
            = ChargeDeadlineReport {peripheral->identifier(), connectionGeneration, (bits & (1u << 21)) != 0};
    }
    if (currentLink && trimmed.startsWith(QStringLiteral("OK+FWVR:"))) {
        const QString rest = trimmed.mid(8);
        qsizetype n = 0;
        // Reads only the leading digits: "OK+FWVR:23b" gives 23. Without a digit, or with a number
        // too large for 64 bits, the report held before stays in place.
        while (n < rest.size() && rest[n] >= u'0' && rest[n] <= u'9')
            ++n;
        bool ok = false;
        const qint64 version = rest.left(n).toLongLong(&ok, 10);
        if (n > 0 && ok)
            firmwareReport = FirmwareReport {peripheral->identifier(), connectionGeneration, version};
    }
    lastRxAt = Clock::now();
    noteHeard(peripheral->identifier());
    characteristicASCIIValue = text;
    UserInfo info;
    info.set(NotificationKeys::message, text);
    NotificationCenter::shared().post(Notifications::newMessageNotificationKey, std::move(info), shared_from_this());
}

void BLEManager::centralDidDiscover(
    BleCentral&, const std::shared_ptr<BlePeripheral>& peripheral, const BleAdvertisementData& advertisement, int rssi)
{
    recordAdvertisedServices(peripheral->identifier(), advertisement);
    noteHeard(peripheral->identifier());
    auto it = std::find_if(peripherals.begin(), peripherals.end(),
        [&](const auto& p) { return p->identifier() == peripheral->identifier(); });
    // A dongle already listed only gets its signal strength updated, so it appears once however
    // often it advertises. The notification below goes out for repeats too, after the lists are up
    // to date.
    if (it != peripherals.end()) {
        const auto index = static_cast<std::size_t>(it - peripherals.begin());
        if (index < RSSIs.size())
            RSSIs[index] = rssi;
    } else {
        peripherals.push_back(peripheral);
        RSSIs.push_back(rssi);
    }
    NotificationCenter::shared().post(Notifications::didDiscoverBLEdevices);
    peripheral->setDelegate(weak_from_this());
    blePrint(QStringLiteral("Peripheral name: ") + (peripheral->name() ? *peripheral->name() : QStringLiteral("nil"))
        + QStringLiteral(", RSSI: ") + QString::number(rssi));
    blePrint(kStars34);
}

void BLEManager::centralDidFailToConnect(
    BleCentral&, const std::shared_ptr<BlePeripheral>& peripheral, const std::optional<BleError>& error)
{
    // Only passes the failure on, with the error when there is one. No retry starts here; that is
    // left to whoever receives the notification.
    UserInfo info;
    if (error) {
        blePrint(QStringLiteral("Failed to connect to peripheral: ") + error->localizedDescription);
        info.set(QStringLiteral("error"), *error);
    }
    NotificationCenter::shared().post(peripheralConnectionFailedNotification, info, peripheral);
}

void BLEManager::peripheralDidReadRSSI(
    const std::shared_ptr<BlePeripheral>&, int rssi, const std::optional<BleError>& error)
{
    if (error) {
        blePrint(QStringLiteral("Error reading RSSI: ") + error->localizedDescription);
        return;
    }
    UserInfo info;
    // The value travels as finished text: a reading of -61 is posted as "-61 dBm".
    info.set(NotificationKeys::rssi, QString::number(rssi) + QStringLiteral(" dBm"));
    NotificationCenter::shared().post(Notifications::updateBluetoothPopup, info);
}

void BLEManager::peripheralDidUpdateNotificationState(const std::shared_ptr<BlePeripheral>&,
    const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error)
{
    // Only prints. The link has been announced from characteristic discovery by this time or will
    // be, so a failed subscription is visible here and nowhere else in this class.
    blePrint(kStars55);
    if (error)
        blePrint(QStringLiteral("Error changing notification state: ") + error->localizedDescription);
    else
        blePrint(QStringLiteral("Characteristic's value subscribed"));
    if (characteristic && characteristic->isNotifying())
        blePrint(QStringLiteral("Subscribed. Notification has begun for: ") + characteristic->uuid().uuidString());
}

void BLEManager::peripheralDidDiscoverDescriptors(const std::shared_ptr<BlePeripheral>&,
    const std::shared_ptr<BleCharacteristic>& characteristic, const std::optional<BleError>& error)
{
    blePrint(kStars55);
    if (error) {
        blePrint(error->localizedDescription);
        return;
    }
    // For the console only: a missing characteristic or value prints as nil, and bytes that are
    // not valid UTF-8 show replacement characters.
    auto valueText = [](const std::shared_ptr<BleCharacteristic>& c) {
        return c && c->value() ? QString::fromUtf8(*c->value()) : QStringLiteral("nil");
    };
    blePrint(QStringLiteral("function name: DidDiscoverDescriptorForChar ")
        + (characteristic ? characteristic->description() : QStringLiteral("nil")));
    blePrint(QStringLiteral("Rx Value ") + valueText(rxCharacteristic));
    blePrint(QStringLiteral("Tx Value ") + valueText(txCharacteristic));
}

void BLEManager::peripheralDidWriteValue(const std::shared_ptr<BlePeripheral>& peripheral,
    const std::shared_ptr<BleCharacteristic>&, const std::optional<BleError>& error)
{
    if (error)
        blePrint(QStringLiteral("Error writing characteristic: ") + error->localizedDescription);
    // An answer for another dongle or an earlier generation must not take an entry off the list,
    // since that would shift the pairing of later answers with their commands. Its error is still
    // logged.
    if (!sameIdentity(blePeripheral.get(), peripheral) || writesGeneration_ != connectionGeneration
        || unacknowledgedWrites_.empty()) {
        if (error)
            VoltaroLogger::important(QStringLiteral("BLEManager: a write to ") + uuidText(peripheral->identifier())
                    + QStringLiteral(" failed: ") + error->localizedDescription,
                LogCategory::ble);
        return;
    }
    // Taken off the list before the completion runs, so `done` may write again or ask
    // hasWriteOnItsWay without finding this finished write.
    UnacknowledgedWrite write = std::move(unacknowledgedWrites_.front());
    unacknowledgedWrites_.pop_front();
    if (error)
        // The command last: a PIN command's mask ends the line.
        VoltaroLogger::important(QStringLiteral("BLEManager: write failed (") + error->localizedDescription
                + QStringLiteral("), the dongle did not get ") + redactCommand(write.text),
            LogCategory::ble);
    // Noted before the completion is called, so `done` already sees the new output and timer
    // state. A failed write leaves that state unchanged.
    if (!error)
        noteAcknowledged(peripheral->identifier(), write.text);
    if (write.done)
        write.done(error);
    // Checked after the completion, which may have issued another write. The list is then not
    // empty, and the cut waits for that answer too.
    if (unacknowledgedWrites_.empty() && pendingCut_) {
        // On a turn of its own: the write's own handling is still on the stack.
        std::weak_ptr<BLEManager> weak = weak_from_this();
        MainQueue::post([weak] {
            if (auto self = weak.lock())
                self->finishPendingCut();
        });
    }
}

QString BLEManager::currentDeviceTypeDisplayName() const
{
    const int index = selectedDeviceIndex();
    if (!isValidDeviceIndex(index))
        return QStringLiteral("Unknown Device");
    const QString type = SettingsStore::shared().settings()[static_cast<std::size_t>(index)].deviceType;
    // The record may hold a display name instead of a service id; such a name is returned
    // unchanged. Otherwise the value is looked up as an id, and an unknown one gives the general
    // text.
    for (const auto& [id, name] : DongleIdentity::deviceTypeDisplayNames())
        if (name == type)
            return type;
    return DongleIdentity::deviceTypeDisplayName(type).value_or(QStringLiteral("Unknown Voltaro Device"));
}

} // namespace voltaro
