#pragma once

#include <QString>
#include <memory>

namespace voltaro {

class SecretStore;

enum class SecretStoreKind {
    Desktop, // the desktop keyring, or an owner-only file where no Secret Service answers
    Simulation, // a file of its own under the simulation's folders: never the user's keyring
};

// The SecretStore of `kind`. Make it after the directories are set (the simulation moves them).
std::shared_ptr<SecretStore> makeSecretStore(SecretStoreKind kind);
// Registers the SecretStore of `kind` on the current AppContext, before the settings are read.
void registerSecretStore(SecretStoreKind kind);

// The file that holds the secrets where no keyring is used: `<state dir>/secrets`.
QString secretsFilePath();

} // namespace voltaro
