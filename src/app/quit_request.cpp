#include "app/quit_request.h"

#include "common/charge_path_memory.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_ble_link.h"
#include "engine/supervision/dongle_timer_plan.h"

#include "ble/ble_manager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <csignal>

namespace voltaro {

namespace {

bool g_byUser = false;
// The let-go at this run's end switched the manual switch's "Output off" on.
bool g_switchOffEnded = false;

} // namespace

void QuitRequest::quitByUser()
{
    g_byUser = true;
    QCoreApplication::quit();
}

bool QuitRequest::byUser()
{
    return g_byUser;
}

void QuitRequest::reset()
{
    g_byUser = false;
    g_switchOffEnded = false;
}

bool QuitRequest::letsGo(int stopSignal)
{
    return stopSignal == SIGINT || (stopSignal == 0 && g_byUser);
}

void QuitRequest::leaveDongle(bool byUser)
{
    auto& service = MainEngineService::shared();
    // A shutdown leaves the plan that holds the limit while the laptop is off. A quit lets go, and so
    // does a session's end without one (a logout): the laptop may stay on at the login screen for
    // days with nobody watching, and a timer of ours would end with the output off.
    if (!byUser && service.sessionEndsInAShutdown()) {
        service.leaveDongleAtShutdown();
        return;
    }
    // Only a dongle that is told to let go loses the notes: one out of reach may still hold our
    // cut or our timer, and the next start has to look after it. The manual switch's "Output off"
    // ends with the let-go (output on, no timer), as its off-timer would end with the output off.
    const bool switchOff = service.engine && switchSetToOutputOff(*service.engine);
    if (service.letGoOfDongle(byUser ? QStringLiteral("quit") : QStringLiteral("the session ends"))) {
        g_switchOffEnded = switchOff;
        const QString note = byUser ? QStringLiteral("the user quit and let go of the Voltaro")
                                    : QStringLiteral("the session ended and Voltaro let go of the Voltaro");
        ChargePathMemory::clear(note);
        ChargePathMemory::forgetTimerPlan(note);
    }
}

void QuitRequest::leaveDongleAndStop(bool byUser, const std::function<void()>& writesGoOut)
{
    leaveDongle(byUser);
    MainEngineService::shared().stop();
    if (writesGoOut)
        writesGoOut();
}

void QuitRequest::waitForWritesToGoOut()
{
    constexpr int kWriteDrainMilliseconds = 3000;
    if (!BLEManager::shared().hasWritesOnTheirWay())
        return;
    QEventLoop drain;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&drain] {
        if (!BLEManager::shared().hasWritesOnTheirWay())
            drain.quit();
    });
    poll.start(20);
    QTimer::singleShot(kWriteDrainMilliseconds, &drain, &QEventLoop::quit);
    drain.exec();
}

QString QuitRequest::leftWithLine(bool outputOn, std::optional<int> timerMode)
{
    static const char* const timers[] = {"none", "on-timer", "off-timer"};
    QString line = QStringLiteral("Voltaro left with its output ") + (outputOn ? "on" : "off");
    if (timerMode && *timerMode >= 0 && *timerMode <= 2)
        line += QStringLiteral(", timer ") + QLatin1String(timers[*timerMode]);
    if (g_switchOffEnded && outputOn)
        line += QStringLiteral(" (the manual switch's Output off holds only while Voltaro runs)");
    return line;
}

QString QuitRequest::leftWithLineFromWrites()
{
    const auto& written = BLEManager::shared().writtenDongleState();
    return written.outputOn ? leftWithLine(*written.outputOn, written.timerMode) : QString();
}

} // namespace voltaro
