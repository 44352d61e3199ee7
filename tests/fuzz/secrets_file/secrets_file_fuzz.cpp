// The secrets file (where no Secret Service answers): read for a key, then changed, as the program
// reads a dongle PIN or the fleet key and writes one back. An unreadable file must fail the read,
// never read as empty, and be moved aside, never overwritten, by the change.
#include "fuzz_support.h"
#include "platform/storage/file_secret_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace voltaro;
    fuzz::World world;
    const QString path = world.root() + QStringLiteral("/state/secrets");
    if (!fuzz::writeFile(path, fuzz::bytes(data, size)))
        return 0;
    FileSecretStore store(path);
    (void)store.read(QStringLiteral("fleet.deviceKey"));
    (void)store.write(QStringLiteral("dongle.pin"), QByteArrayLiteral("123456"));
    (void)store.read(QStringLiteral("dongle.pin"));
    (void)store.remove(QStringLiteral("dongle.pin"));
    return 0;
}
