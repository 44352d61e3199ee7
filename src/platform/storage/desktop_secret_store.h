#pragma once

#include "platform/storage/secret_service_probe.h"
#include "platform/storage/secret_store.h"

#include <QString>
#include <memory>

namespace voltaro {

// The secret store of the desktop application: the keyring when a Secret Service answers on the
// bus, otherwise the owner-only file at `fallbackPath`, with a warning in the log.
std::shared_ptr<SecretStore> makeDesktopSecretStore(const SecretServiceProbe& probe, const QString& fallbackPath);

} // namespace voltaro
