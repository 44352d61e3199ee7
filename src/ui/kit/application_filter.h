#pragma once

#include <QCoreApplication>

namespace voltaro {

// Puts one `Filter` (an event filter with a default constructor) on the application for the run,
// owned by it; later calls, and calls before the application exists, do nothing.
template <class Filter> void installApplicationFilterOnce()
{
    static Filter* installed = nullptr;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new Filter();
    installed->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

} // namespace voltaro
