#include "app/secret_store_setup.h"

#include "platform/runtime/app_context.h"
#include "platform/storage/file_secret_store.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class SecretStoreSetupTest : public test::VirtualTimeTest { };

// --simulate keeps its secrets in its own folders, never in the user's keyring, and they last
// from one simulated run to the next.
TEST_F(SecretStoreSetupTest, TheSimulationHasAFileStoreOfItsOwn)
{
    registerSecretStore(SecretStoreKind::Simulation);
    auto* store = dynamic_cast<FileSecretStore*>(AppContext::current().find<SecretStore>());
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->filePath().startsWith(tempPath() + "/"));
    EXPECT_EQ(store->filePath(), secretsFilePath());
    ASSERT_TRUE(store->write("pin", "1").ok());

    ScopedAppContext nextRun;
    registerSecretStore(SecretStoreKind::Simulation);
    EXPECT_EQ(AppContext::current().find<SecretStore>()->read("pin").value(), QByteArray("1"));
}

} // namespace
