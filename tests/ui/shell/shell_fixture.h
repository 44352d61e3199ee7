#pragma once

#include "platform/storage/secret_store.h"
#include "support/virtual_time.h"

namespace voltaro::test {

// Virtual time, a fresh context and a secret store in memory (the settings keep PINs there).
class ShellTest : public VirtualTimeTest {
protected:
    ShellTest() { context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()); }
    ConsoleCapture console;
};

} // namespace voltaro::test
