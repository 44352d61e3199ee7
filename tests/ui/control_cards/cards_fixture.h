#pragma once

#include "battery/fake_power_source.h"
#include "common/settings_store.h"
#include "platform/system/fake_local_notifications.h"
#include "platform/system/fake_sound_output.h"
#include "support/neutral_services.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "ui/control/cards/card_world.h"

#include <gtest/gtest.h>

namespace voltaro::test {

// Virtual time, neutral services, a settings array and a world the test sets by hand.
class CardsTest : public VirtualTimeTest {
protected:
    CardsTest()
    {
        installNeutralServices();
        auto& c = context_.context();
        c.set<PowerSourceProvider>(power);
        c.set<LocalNotifications>(notifications);
        c.set<SoundOutput>(sound);
        CardWorld::setWorldForTesting(world);
    }
    ~CardsTest() override { CardWorld::setWorldForTesting(std::nullopt); }

    // Applies `world` after a test changed it.
    void setWorld() { CardWorld::setWorldForTesting(world); }
    void records(std::vector<SettingsStruct> list) { SettingsStore::shared().setSettings(std::move(list)); }
    const SettingsStruct& record(std::size_t i = 0) const { return SettingsStore::shared().settings().at(i); }

    ConsoleCapture console; // the settings store's tracking lines
    CardWorld::WorldState world;
    std::shared_ptr<FakePowerSource> power = std::make_shared<FakePowerSource>();
    std::shared_ptr<FakeLocalNotifications> notifications = std::make_shared<FakeLocalNotifications>();
    std::shared_ptr<FakeSoundOutput> sound = std::make_shared<FakeSoundOutput>();
};

} // namespace voltaro::test
