#pragma once

#include "common/voltaro_logger.h"
#include "platform/runtime/console.h"

#include <type_traits>

namespace voltaro {

// A console line of the Bluetooth link; a dongle PIN never reaches the console, and control
// characters in a dongle's text are shown escaped.
inline void blePrint(const QString& line)
{
    if (consoleLinesWanted())
        consoleLine(escapeControlCharacters(redactCommandSecrets(line)));
}

// The same for a line built by `make`, which runs only when someone takes the line: the paced
// queue's lines come several times per command.
template <class Make>
requires std::is_invocable_r_v<QString, Make>
inline void blePrint(Make&& make)
{
    if (consoleLinesWanted())
        consoleLine(escapeControlCharacters(redactCommandSecrets(make())));
}

} // namespace voltaro
