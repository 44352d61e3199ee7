#include "app/quit_request.h"

#include "common/charge_path_memory.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_ble_link.h"

#include "ble/ble_manager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <csignal>

namespace voltaro {

namespace {

bool g_byUser = false;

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
}

bool QuitRequest::letsGo(int stopSignal)
{
    return stopSignal == SIGINT || (stopSignal == 0 && g_byUser);
}

void QuitRequest::leaveDongle(bool byUser)
{
    if (!byUser) {
        MainEngineService::shared().leaveDongleAtSessionEnd();
        return;
    }
    const auto engine = MainEngineService::currentEngine();
    // Only a dongle that is told to let go loses the notes: one out of reach may still hold our
    // cut or our timer, and the next start has to look after it.
    const bool toldToLetGo
        = engine && engine->controlEngineRunning.get() && engine->ble && engine->ble->isPeripheralConnected();
    MainEngineService::shared().letGoOfDongle(QStringLiteral("quit"));
    if (toldToLetGo) {
        ChargePathMemory::clear(QStringLiteral("the user quit and let go of the Voltaro"));
        ChargePathMemory::forgetTimerPlan(QStringLiteral("the user quit and let go of the Voltaro"));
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
    return line;
}

QString QuitRequest::leftWithLineFromWrites()
{
    const auto& written = BLEManager::shared().writtenDongleState();
    return written.outputOn ? leftWithLine(*written.outputOn, written.timerMode) : QString();
}

} // namespace voltaro
