// The charge history's two files (the event log, and the open session's accumulator), loaded as
// the store loads them at start, then read, recorded into and sampled into. Input: the log file,
// then after a NUL the session file (no NUL: no session file).
#include "fuzz_support.h"
#include "history/charge_event_store.h"
#include "platform/runtime/clock.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/user_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace voltaro;
    fuzz::World world;
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype cut = input.indexOf('\0');
    const QString directory = AppDirectories::stateDir();
    if (!fuzz::writeFile(directory + QStringLiteral("/charge_history.json"), cut < 0 ? input : input.left(cut)))
        return 0;
    if (cut >= 0 && !fuzz::writeFile(directory + QStringLiteral("/charge_session.json"), input.mid(cut + 1)))
        return 0;
    {
        ChargeEventStore store(directory, UserDefaults::standard());
        (void)store.events();
        (void)store.loadAccumulator();
        (void)store.userBatteryHealth();
        if (store.isSampleDue(Clock::now()))
            (void)store.addSample(ChargeSessionSample {.volts = 20.0, .amps = 1.5}, Clock::now());
        store.record(Clock::now(), ChargeEventKind::chargingStarted, 42, 80, false);
        (void)store.events();
    }
    world.advance(10);
    return 0;
}
