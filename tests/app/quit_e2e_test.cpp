// How the application is asked to end decides what the dongle is left with: only the user's own
// quit lets go (output on, no timer, and no note that a cut or a timer of ours may hold the charge
// away, so that the next start on battery does not go looking for one). A logout through the
// session manager, which ends the loop with no signal and no "Quit", is the session's end like
// SIGTERM and SIGHUP: the dongle keeps the plan that holds the limit overnight.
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

TEST_F(QuitTest, OnlyTheUsersQuitLetsGoOfTheDongle)
{
    struct Case {
        const char* name;
        int signal; // what stopped the loop, or 0
        bool quitChosen; // "Quit Voltaro" in the window or the tray
        bool letsGo;
    };
    const Case cases[] = {
        {"logout through the session manager", 0, false, false},
        {"SIGTERM", SIGTERM, false, false},
        {"SIGHUP", SIGHUP, false, false},
        {"Ctrl-C", SIGINT, false, true},
        {"Quit Voltaro", 0, true, true},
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
        if (c.letsGo) {
            EXPECT_TRUE(rig->dongle().outputOn());
            EXPECT_EQ(rig->dongle().timerMode(), 0);
            EXPECT_FALSE(notesKept()) << "the next start would go looking for a cut of ours";
        } else {
            EXPECT_FALSE(rig->dongle().outputOn());
            EXPECT_EQ(rig->dongle().timerMode(), 2) << "no off-timer holds the limit";
            EXPECT_TRUE(notesKept());
        }
        quit();
        // The next run starts on the same files, with the battery where this one left it.
    }
    QuitRequest::reset();
}

} // namespace
