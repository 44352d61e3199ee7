// The dongle's answers on its update channels: its firmware-slot report ("AT+OADI?"), and the
// block requests and refusals it pushes while an image is sent to it. Input: records of a channel
// byte (even: a block request, odd: the identify channel), a length byte and that many bytes of
// value. The same value, as text, also goes through the slot-report reader.
#include "fuzz_support.h"
#include "ota/firmware_image.h"
#include "ota/oad_error.h"
#include "ota/oad_info.h"
#include "ota/ota_identifiers.h"
#include "ota/voltaro_dfu_updater.h"

#include <algorithm>
#include <deque>

namespace {

using namespace voltaro;

// A link in update mode whose pushed values are the input's records; writes succeed.
class ScriptedConnection final : public OtaConnection {
public:
    std::deque<OtaNotification> notes;

    std::optional<QString> name() const override { return QStringLiteral("Voltaro"); }
    bool hasService(const QString&) const override { return true; }
    bool hasCharacteristic(const QString&) const override { return true; }
    Task<void> enableNotifications(QString, double) override { co_return {}; }
    Task<void> write(QByteArray, QString, bool, double) override { co_return {}; }
    Task<QByteArray> read(QString, double) override { co_return QByteArray(); }
    Task<OtaNotification> next(double) override
    {
        if (notes.empty())
            co_return OadError(OadError::Case::disconnected, QStringLiteral("link gone")).toError();
        OtaNotification note = notes.front();
        notes.pop_front();
        co_return note;
    }
    Task<bool> waitUntilGone(double) override { co_return true; }
    void close() override { }
};

class NoTransport final : public OtaTransport {
public:
    Task<std::shared_ptr<OtaConnection>> connect(QString, double) override
    {
        co_return OadError(OadError::Case::notConnected, QStringLiteral("no dongle")).toError();
    }
};

// A small, valid application image (4 KB, product letter P): the transfer's block arithmetic
// runs on a real image.
QByteArray image()
{
    QByteArray bytes(4096, '\0');
    for (int i = 16; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    bytes[2] = bytes[3] = static_cast<char>(0xFF);
    bytes[4] = 0x47; // version 0x23 << 1 | 1
    bytes[6] = static_cast<char>((bytes.size() / 4) & 0xFF);
    bytes[7] = static_cast<char>((bytes.size() / 4) >> 8);
    bytes.replace(8, 4, "VTRP");
    const std::uint16_t crc = oadCrc16(bytes, 4);
    bytes[0] = static_cast<char>(crc & 0xFF);
    bytes[1] = static_cast<char>(crc >> 8);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::World world;
    auto connection = std::make_shared<ScriptedConnection>();
    for (std::size_t at = 0; at + 2 <= size;) {
        const bool identify = (data[at] & 1) != 0;
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const QByteArray value = fuzz::bytes(data + at + 2, length);
        at += 2 + length;
        const QString text = QString::fromUtf8(value);
        (void)isCompleteOadiReply(trimOadi(text));
        if (const auto info = OadInfo::parse(text); info.ok()) {
            (void)info.value().description();
            (void)info.value().productLetter();
            (void)info.value().isOtaCapable();
        }
        connection->notes.push_back({identify ? kOadImageIdentifyUuid : kOadImageBlockUuid, value});
    }
    static const QByteArray kImage = image();
    VoltaroDfuUpdater updater(std::make_shared<NoTransport>(), {}, [](const QString&) {});
    std::optional<Result<void>> outcome;
    auto task = updater.transfer(connection, kImage, 1, [](VoltaroDfuUpdater::Stage, int, int, int) {});
    task.start([&](Result<void> result) { outcome.emplace(std::move(result)); });
    // Every record answers at once; time-outs past the last one end the transfer.
    for (int i = 0; i < 400 && !outcome; ++i)
        world.advance(30);
    if (outcome && !outcome->ok())
        (void)otaErrorDetail(outcome->error());
    return 0;
}
