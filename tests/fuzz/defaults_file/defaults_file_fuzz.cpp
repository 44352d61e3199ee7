// The defaults file as the program finds it at start: loaded by the store, then read the way the
// program reads it first (its settings records, the app preferences, every value by its type),
// and written back.
#include "common/app_preferences.h"
#include "common/settings_store.h"
#include "fuzz_support.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace voltaro;
    fuzz::World world;
    world.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
    if (!fuzz::writeFile(AppDirectories::configDir() + QStringLiteral("/defaults.json"), fuzz::bytes(data, size)))
        return 0;
    UserDefaults& defaults = UserDefaults::standard();
    const auto all = defaults.dictionaryRepresentation();
    for (const auto& [key, value] : all) {
        (void)defaults.boolForKey(key);
        (void)defaults.integerForKey(key);
        (void)defaults.doubleForKey(key);
        (void)defaults.stringForKey(key);
        (void)defaults.dataForKey(key);
        (void)defaults.dateForKey(key);
        (void)defaults.arrayForKey(key);
        (void)defaults.dictionaryForKey(key);
    }
    (void)AppPreferences::decodeOrDefault(defaults.dataForKey(QStringLiteral("appPreferences")));
    SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
    SettingsStore::shared().checkForCorruptedSettings();
    defaults.set(QStringLiteral("fuzz"), true);
    defaults.synchronize();
    return 0;
}
