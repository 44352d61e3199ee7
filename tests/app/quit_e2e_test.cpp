// How the application is asked to end decides what the dongle is left with. The user's own quit and
// a session's end with no shutdown (a logout through the session manager, which ends the loop with
// no signal and no "Quit", SIGTERM, SIGHUP) let go: output on, no timer, and no note that a cut or a
// timer of ours may hold the charge away, so that the next start on battery does not go looking for
// one. After a logout the laptop may stay on at the login screen for days with nobody watching, and
// every timer of the dongle ends with the output off. (Only a shutdown announced leaves the plan that
// holds the limit while the laptop is off: dongle_timer_plan_e2e_test.cpp.)
#include "app/quit_request.h"
#include "common/charge_path_memory.h"
#include "support/app_world.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class QuitTest : public test::AppWorldTest {
protected:
    bool notesKept() const
    {
        return ChargePathMemory::mayHoldTheOutputOff(MainEngineService::shared().knownDeviceUUIDs());
    }
};

TEST_F(QuitTest, EveryEndButAShutdownLetsGoOfTheDongle)
{
    struct Case {
        const char* name;
        int signal; // what stopped the loop, or 0
        bool quitChosen; // "Quit Voltaro" in the window or the tray
    };
    const Case cases[] = {
        {"logout through the session manager", 0, false},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"Ctrl-C", SIGINT, false},
        {"Quit Voltaro", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRequest::reset();
        startApplication({.startLevel = 81, .chargeLimit = 80});
        ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && !rig->dongle().outputOn() && notesKept(); }))
            << "the engine never held its cut";
        advance(60);
        ASSERT_NE(rig->dongle().timerMode(), 0);

        if (c.quitChosen)
            QuitRequest::quitByUser();
        QuitRequest::leaveDongle(QuitRequest::letsGo(c.signal));
        MainEngineService::shared().stop();
        advance(5);
        EXPECT_TRUE(rig->dongle().outputOn());
        EXPECT_EQ(rig->dongle().timerMode(), 0);
        EXPECT_FALSE(notesKept()) << "the next start would go looking for a cut of ours";
        quit();
        // The next run starts on the same files, with the battery where this one left it.
    }
    QuitRequest::reset();
}

} // namespace
