#pragma once

#include <QString>
#include <functional>

namespace voltaro {

// A console line (the platform's print): a developer's diagnostic, never in the log files. It
// reaches stdout only where a run asked for the detail (--verbose): a desktop session keeps an
// application's stdout in the journal, and a terminal is read by a person. Tests capture it.
void consoleLine(const QString& line);

// Whether a console line would go anywhere (a sink, or stdout shown). A line that nobody takes
// need not be built: hot paths ask this first.
bool consoleLinesWanted();

// Whether console lines reach stdout (off until a run turns it on); returns the previous setting.
// A sink, when set, gets them either way.
bool setConsoleLinesShown(bool shown);

// A filter every console line passes before it goes to the sink or stdout (null: none), for a
// program that must keep secrets out of whatever prints them; returns the previous filter.
using ConsoleFilter = QString (*)(const QString&);
ConsoleFilter setConsoleFilter(ConsoleFilter filter);

// Replaces where console lines go (null restores stdout); returns the previous sink.
using ConsoleSink = std::function<void(const QString&)>;
ConsoleSink setConsoleSink(ConsoleSink sink);

} // namespace voltaro
