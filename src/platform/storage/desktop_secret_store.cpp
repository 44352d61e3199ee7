/*
 * Chooses between two secret stores by asking the probe once per call, so a file store already
 * returned stays in use when a service starts answering later.
 */
#include "platform/storage/desktop_secret_store.h"

#include "platform/runtime/platform_log.h"
#include "platform/storage/file_secret_store.h"
#include "platform/storage/keychain_secret_store.h"

namespace voltaro {

std::shared_ptr<SecretStore> makeDesktopSecretStore(const SecretServiceProbe& probe, const QString& fallbackPath)
{
    if (probe.answers())
        return std::make_shared<KeychainSecretStore>(probe);
    platformLog(PlatformLogLevel::Warning, QStringLiteral("secrets"),
        QStringLiteral("No Secret Service answers on the session bus; keeping secrets in %1 (readable by you only)")
            .arg(fallbackPath));
    // Constructing it also removes temporary files that a killed write left beside fallbackPath.
    return std::make_shared<FileSecretStore>(fallbackPath);
}

} // namespace voltaro
