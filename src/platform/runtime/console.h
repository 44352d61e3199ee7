#pragma once

#include <QString>
#include <functional>

namespace voltaro {

// A console line (the platform's print): stdout, never the log files. Tests capture it.
void consoleLine(const QString& line);

// Replaces where console lines go (null restores stdout); returns the previous sink.
using ConsoleSink = std::function<void(const QString&)>;
ConsoleSink setConsoleSink(ConsoleSink sink);

} // namespace voltaro
