#pragma once

#include "fleet/fleet_link_store.h"
#include "fleet/fleet_summary.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"
#include "support/virtual_time.h"

namespace voltaro::test {

// Virtual time, a fresh context and a secret store in memory for the device key.
class FleetScreenTest : public VirtualTimeTest {
protected:
    FleetScreenTest() { context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()); }

    // Stores (or removes) a link and lets the screens' link state follow.
    void setLinked(bool linked)
    {
        if (linked) {
            UserDefaults::standard().set(FleetLinkStore::kDeviceIdKey, QStringLiteral("device-1"));
            ASSERT_TRUE(FleetLinkStore::storeLinkedDeviceKey(QStringLiteral("key-1")).ok());
        } else {
            FleetLinkStore::removeAll();
        }
        FleetLinkState::shared().refresh();
    }
    ConsoleCapture console;
};

} // namespace voltaro::test
