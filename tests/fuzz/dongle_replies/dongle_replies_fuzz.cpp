// What a dongle sends: each line of the input is one value on the receive characteristic, decoded
// as the Bluetooth link decodes it (UTF-8; a value that is not is dropped) and handed to a running
// engine on both of its input paths, the received-message notification and the message sender's
// reply, with a little virtual time between values so that the timers the replies start run.
// The first byte picks the dongle: bit 0 a laptop dongle, bit 1 a running scheduler.
#include "common/settings_store.h"
#include "engine/engine_replies_fixture.h"
#include "engine/replies/reply_split.h"
#include "fuzz_support.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using namespace voltaro;
    using namespace voltaro::test::replies;
    fuzz::World world;
    test::installNeutralServices();
    SettingsStruct record;
    if (data[0] & 1)
        record.deviceType = QStringLiteral("FFD6");
    SettingsStore::shared().setSettings({record});
    auto services = std::make_shared<RecordingServices>();
    auto slotSink = std::make_shared<RecordingSlotSink>();
    world.context().set<CommandLayerServices>(services);
    world.context().set<FirmwareSlotReportSink>(slotSink);
    auto link = std::make_shared<FakeLink>();
    auto battery = std::make_shared<FakeBattery>();
    auto scheduler = std::make_shared<FakeScheduler>();
    scheduler->active = (data[0] & 2) != 0;
    auto engine = ControlEngine::create(link, battery, scheduler, ControlEngine::Config {}, {});
    engine->controlEngineRunning = true;
    engine->registerIncomingDataObserver();

    for (const QByteArray& value : fuzz::split(fuzz::bytes(data + 1, size - 1), '\n')) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(value);
        if (decoder.hasError())
            continue;
        (void)loggableReply(text);
        UserInfo info;
        info.set(NotificationKeys::message, text);
        NotificationCenter::shared().post(Notifications::newMessageNotificationKey, std::move(info));
        engine->onReceive(text, QStringLiteral("fuzz"));
        world.advance(0.5);
        link->clear();
    }
    world.advance(60);
    engine->controlEngineRunning = false;
    engine.reset();
    return 0;
}
