/*
 * Queues each piece of work on Qt's global thread pool without waiting.
 */
#include "ui/logs/background.h"

#include <QThreadPool>

namespace voltaro {

BackgroundRunner threadPoolRunner()
{
    return [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
}

} // namespace voltaro
