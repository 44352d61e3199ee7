/*
 * Simulates a dongle that can leave its normal application and come back as an update-mode
 * peripheral which receives a firmware image over BLE. At most one of the two peripherals is on
 * the air, both under the same identifier, and a restart takes one down, waits, then brings the
 * other up. In update mode a header write opens a session, and from then on the dongle pulls the
 * image by notifying the index of the block it wants next. After the last block the checksum
 * decides between installing and restarting, or reporting a failure. The session fields are shared
 * by these steps and cleared by a new header, a disconnect or a restart.
 */
#include "sim/simulated_dongle_dfu.h"

#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_peripheral.h"

#include <utility>

namespace voltaro {

namespace {

constexpr int kBlockSize = 16;
constexpr qsizetype kApplicationArea = 151552;
constexpr quint16 kCompanyId = 0x000D;

// Reads a little-endian 16-bit value, so bytes 47 00 give 0x0047. The casts to unsigned char keep
// bytes from 0x80 up from being sign-extended, and the caller must make sure that offset + 1 is
// inside the array.
std::uint16_t word(const QByteArray& bytes, qsizetype offset)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes.at(offset)) | (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

// The CRC the dongle's boot loader checks: polynomial 0x8005, initial 0, no reflection.
std::uint16_t imageCrc(const QByteArray& image)
{
    std::uint16_t reg = 0;
    // Starts at byte 4 because the checksum is stored in bytes 0 and 1; those and the next two
    // bytes are not covered by it.
    for (qsizetype i = 4; i < image.size(); ++i) {
        reg ^= static_cast<std::uint16_t>(static_cast<unsigned char>(image.at(i)) << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<std::uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x8005 : reg << 1);
    }
    return reg;
}

QByteArray indexBytes(int index)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(index & 0xFF));
    bytes.append(static_cast<char>((index >> 8) & 0xFF));
    return bytes;
}

// The System ID a dongle's application publishes: its Bluetooth address, the lower three bytes
// first, then 0xFFFE, then the upper three (the company part). A simulated dongle's address is the
// last 12 hex digits of its identifier.
QByteArray systemIdForIdentifier(const QUuid& identifier)
{
    // An address of 01 02 03 04 05 06 becomes 06 05 04 FE FF 03 02 01.
    const QByteArray rfc = identifier.toRfc4122();
    const QByteArray address = rfc.right(6);
    QByteArray systemId;
    for (int i : {5, 4, 3})
        systemId.append(address.at(i));
    systemId.append('\xFE');
    systemId.append('\xFF');
    for (int i : {2, 1, 0})
        systemId.append(address.at(i));
    return systemId;
}

} // namespace

// The world is held weakly, so it must already be owned by a shared_ptr here; otherwise the lock
// in bringUpApplication() fails and no peripheral appears.
SimulatedDfuDongle::SimulatedDfuDongle(
    std::shared_ptr<SimulatedDongle> dongle, SimulatedBleWorld& world, QUuid identifier, double advertisingInterval)
    : dongle_(std::move(dongle))
    , world_(world.weak_from_this())
    , identifier_(identifier)
    , advertisingInterval_(advertisingInterval)
    , systemId_(systemIdForIdentifier(identifier))
{
    bringUpApplication();
}

SimulatedDfuDongle::~SimulatedDfuDongle()
{
    pending_.cancel();
    restartWork_.cancel();
    // The handler captures this, while the dongle is shared and can outlive this object.
    dongle_->onUpdateModeRequested = nullptr;
    application_.reset();
    if (updateMode_) {
        if (auto world = world_.lock())
            world->removePeripheral(identifier_);
    }
}

// Null while a restart is waiting, since neither peripheral exists then.
std::shared_ptr<SimulatedPeripheral> SimulatedDfuDongle::peripheral() const
{
    if (application_)
        return application_->peripheral();
    return updateMode_;
}

// The value is remembered because each restart creates a new peripheral, which gets it applied
// again.
void SimulatedDfuDongle::setRssi(int rssi)
{
    rssi_ = rssi;
    if (auto current = peripheral())
        current->setRSSI(rssi);
}

void SimulatedDfuDongle::restartIntoUpdateMode()
{
    restart(Mode::updateMode);
}

void SimulatedDfuDongle::restart(Mode target)
{
    pending_.cancel();
    resetSession();
    mode_ = Mode::restarting;
    // Going off the air drops whatever link there was.
    if (application_) {
        dongle_->onUpdateModeRequested = nullptr;
        application_.reset();
    }
    if (updateMode_) {
        // Detached before removal so that taking the peripheral down does not call back into this
        // object.
        updateMode_->setConnectionHandler(nullptr);
        if (auto world = world_.lock())
            world->removePeripheral(identifier_);
        updateMode_.reset();
    }
    // A second restart during the wait replaces the first, so the latest target wins.
    restartWork_.cancel();
    restartWork_ = MainQueue::after(restartDelay_, [this, target] {
        if (target == Mode::application)
            bringUpApplication();
        else
            bringUpUpdateMode();
    });
}

void SimulatedDfuDongle::bringUpApplication()
{
    auto world = world_.lock();
    if (!world)
        return;
    mode_ = Mode::application;
    // The new peripheral starts without the service, so publishSystemId() has to add it again.
    hasSystemIdService_ = false;
    application_ = std::make_unique<SimulatedDonglePeripheral>(dongle_, *world, identifier_, advertisingInterval_);
    dongle_->onUpdateModeRequested = [this] { restart(Mode::updateMode); };
    if (rssi_)
        application_->peripheral()->setRSSI(*rssi_);
    publishSystemId();
}

// An empty optional withdraws the service. In update mode the value is only stored, and it is
// published when the application comes back.
void SimulatedDfuDongle::setSystemId(std::optional<QByteArray> systemId)
{
    systemId_ = std::move(systemId);
    publishSystemId();
}

void SimulatedDfuDongle::publishSystemId()
{
    if (!application_)
        return;
    const BleUuid deviceInformation = BleUuid::fromShort(0x180A);
    const BleUuid systemIdCharacteristic = BleUuid::fromShort(0x2A23);
    auto peripheral = application_->peripheral();
    if (!systemId_) {
        // The exchange removes the service only if it was added, and clears the flag in the same
        // step.
        if (std::exchange(hasSystemIdService_, false))
            peripheral->removeService(deviceInformation);
        return;
    }
    if (!hasSystemIdService_) {
        peripheral->addService(deviceInformation);
        peripheral->addCharacteristic(deviceInformation, systemIdCharacteristic);
        hasSystemIdService_ = true;
    }
    peripheral->setReadValue(systemIdCharacteristic, systemId_);
}

void SimulatedDfuDongle::bringUpUpdateMode()
{
    auto world = world_.lock();
    if (!world)
        return;
    mode_ = Mode::updateMode;
    updateMode_ = world->addPeripheral(identifier_, kUpdateModeName);
    if (rssi_)
        updateMode_->setRSSI(*rssi_);
    const BleUuid service = BleUuid::fromString(kServiceUuid);
    const BleUuid identify = BleUuid::fromString(kIdentifyUuid);
    const BleUuid block = BleUuid::fromString(kBlockUuid);
    updateMode_->addService(service);
    updateMode_->addCharacteristic(service, identify);
    updateMode_->addCharacteristic(service, block);
    updateMode_->setWriteHandler(identify, [this](const QByteArray& bytes) { onIdentify(bytes); });
    updateMode_->setWriteHandler(block, [this](const QByteArray& bytes) { onBlock(bytes); });
    updateMode_->setConnectionHandler([this](bool connected) {
        if (!connected)
            resetSession();
    });
    BleAdvertisementData advertisement;
    advertisement.localName = kUpdateModeName;
    advertisement.manufacturerData[kCompanyId] = QByteArray("DFU") + dongle_->config().productLetter;
    updateMode_->setAdvertisementData(std::move(advertisement));
    // Advertising starts last, once services, handlers and advertisement data are in place.
    updateMode_->setAdvertising(true, advertisingInterval_);
}

// Clears only the transfer state; armed faults and the running counters survive, so a fault set
// beforehand still applies to the next session.
void SimulatedDfuDongle::resetSession()
{
    pending_.cancel();
    receiving_ = false;
    silent_ = false;
    total_ = 0;
    expected_ = 0;
    received_ = 0;
    image_.clear();
}

void SimulatedDfuDongle::onIdentify(const QByteArray& header)
{
    ++identifies_;
    // Even a header that is then rejected ends the transfer in progress.
    resetSession();
    bool good = header.size() == 8;
    std::uint16_t ver = 0;
    qsizetype size = 0;
    if (good) {
        ver = word(header, 0);
        // The header gives the length in 4-byte units: 4096 means 16384 bytes, which is 1024
        // blocks of 16.
        size = qsizetype(word(header, 2)) * 4;
        const QByteArray uid = header.mid(4, 4);
        // Accepts only an odd version word, the user id of this dongle's product letter, and a
        // nonzero length that fits the application area and divides into whole blocks. Without the
        // last condition total_ would round down and the tail would never be requested.
        good = (ver & 1) == 1 && uid == QByteArray("VTR") + dongle_->config().productLetter && size > 0
            && size <= kApplicationArea && size % kBlockSize == 0;
    }
    if (!good) {
        // Rejection echoes the header on the identify characteristic; acceptance shows as a
        // request for block 0 on the block characteristic.
        updateMode_->notify(BleUuid::fromString(kIdentifyUuid), header);
        return;
    }
    receiving_ = true;
    total_ = static_cast<int>(size / kBlockSize);
    image_ = QByteArray(size, '\0');
    request(0);
}

void SimulatedDfuDongle::onBlock(const QByteArray& packet)
{
    // A packet is a 2-byte index followed by 16 data bytes; anything else, or anything outside an
    // active session, is dropped without an answer.
    if (!receiving_ || silent_ || packet.size() != 2 + kBlockSize)
        return;
    const int index = word(packet, 0);
    if (index >= total_)
        return;
    ++blocksReceived_;
    if (faults_.dropLinkAtBlock == index) {
        // Disarmed first so the fault fires once and the retry can get past this block, whose data
        // is not stored.
        faults_.dropLinkAtBlock = -1;
        updateMode_->dropLink();
        return;
    }
    image_.replace(qsizetype(index) * kBlockSize, kBlockSize, packet.mid(2));
    // With expected_ at 6, a repeat of block 4 asks for 6 again without moving back. A repeat of
    // block 5 passes this test but ends in the same request.
    if (index + 1 < expected_) { // a block re-sent after a silence: ask again for what is missing
        request(expected_);
        return;
    }
    expected_ = index + 1;
    received_ = expected_;
    if (received_ >= total_) {
        finishImage();
        return;
    }
    // Checked after completion, so a stall cannot hold up the final block. Once silent, further
    // blocks are ignored until the session is reset.
    if (faults_.stallAfterBlocks >= 0 && received_ >= faults_.stallAfterBlocks) {
        faults_.stallAfterBlocks = -1;
        silent_ = true;
        return;
    }
    request(expected_);
}

// At most one armed fault is used per request, in the order tested here, and the others wait for
// later requests.
void SimulatedDfuDongle::request(int index)
{
    QByteArray bytes = indexBytes(index);
    if (faults_.requestOutOfRange) {
        faults_.requestOutOfRange = false;
        // Valid indexes end at total_ - 1, so a two-block image gets a request for block 2.
        bytes = indexBytes(total_);
    } else if (faults_.shortRequest) {
        faults_.shortRequest = false;
        bytes = bytes.left(1);
    } else if (faults_.loseOneRequest) {
        faults_.loseOneRequest = false;
        return;
    }
    sendRequest(bytes);
}

void SimulatedDfuDongle::sendRequest(const QByteArray& bytes)
{
    // Only the newest request stays queued, and the peripheral is checked again when it fires
    // because a restart may have removed it.
    pending_.cancel();
    pending_ = MainQueue::after(blockInterval_, [this, bytes] {
        if (updateMode_)
            updateMode_->notify(BleUuid::fromString(kBlockUuid), bytes);
    });
}

void SimulatedDfuDongle::finishImage()
{
    receiving_ = false;
    const bool crcGood = imageCrc(image_) == word(image_, 0) && !faults_.badCrc;
    if (!crcGood) {
        faults_.badCrc = false;
        pending_ = MainQueue::after(blockInterval_, [this] {
            // A failed check is reported as bytes 4 to 11 of the received image, sent on the
            // identify characteristic.
            if (updateMode_)
                updateMode_->notify(BleUuid::fromString(kIdentifyUuid), image_.left(16).mid(4, 8));
        });
        return;
    }
    // The version comes from the image itself, not from the session header, and the low bit is
    // dropped: a word of 71 gives version 35.
    const int version = word(image_, 4) >> 1;
    const bool backInUpdateMode = faults_.comeBackInUpdateMode;
    faults_.comeBackInUpdateMode = false;
    // When the fault sends the dongle back to update mode, nothing is installed and the old
    // version number stays.
    if (!backInUpdateMode) {
        dongle_->installFirmware(version);
        ++installed_;
    }
    // The boot loader restarts a moment after the last block.
    pending_ = MainQueue::after(
        blockInterval_, [this, backInUpdateMode] { restart(backInUpdateMode ? Mode::updateMode : Mode::application); });
}

} // namespace voltaro
