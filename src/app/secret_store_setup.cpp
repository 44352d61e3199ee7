/*
 * Builds the secret store for the requested kind and puts it on the current AppContext, with the
 * file path worked out afresh from the state directory on each call.
 */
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

std::shared_ptr<SecretStore> makeSecretStore(SecretStoreKind kind)
{
    // Returns before a SecretServiceProbe is even constructed, so a simulation never reaches for
    // the keyring.
    if (kind == SecretStoreKind::Simulation)
        return std::make_shared<FileSecretStore>(secretsFilePath());
    return makeDesktopSecretStore(SecretServiceProbe(), secretsFilePath());
}

void registerSecretStore(SecretStoreKind kind)
{
    AppContext::current().set<SecretStore>(makeSecretStore(kind));
}

} // namespace voltaro
