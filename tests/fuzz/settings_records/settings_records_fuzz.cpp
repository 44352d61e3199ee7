// The stored settings records (the value under the settings key of the defaults file), read as the
// program reads them at start: decoded, validated and repaired, written back when they changed.
// Fuzzed as the record bytes themselves, which the file carries encoded.
#include "common/settings_store.h"
#include "fuzz_support.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace voltaro;
    fuzz::World world;
    world.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
    const QByteArray records = fuzz::bytes(data, size);
    UserDefaults::standard().set(QStringLiteral("settings"), records);
    try {
        (void)SettingsStore::decodeSettings(records);
    } catch (const json::DecodeError&) {
    }
    SettingsStore& store = SettingsStore::shared();
    store.setSettings(store.readSettings());
    store.checkForCorruptedSettings();
    (void)store.validateSettingsIntegrity();
    UserDefaults::standard().synchronize();
    return 0;
}
