#include "app/secret_store_setup.h"

#include "platform/runtime/app_context.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/desktop_secret_store.h"
#include "platform/storage/file_secret_store.h"

namespace voltaro {

QString secretsFilePath()
{
    return AppDirectories::stateDir() + QStringLiteral("/secrets");
}

void registerSecretStore(SecretStoreKind kind)
{
    std::shared_ptr<SecretStore> store;
    if (kind == SecretStoreKind::Simulation)
        store = std::make_shared<FileSecretStore>(secretsFilePath());
    else
        store = makeDesktopSecretStore(SecretServiceProbe(), secretsFilePath());
    AppContext::current().set<SecretStore>(std::move(store));
}

} // namespace voltaro
