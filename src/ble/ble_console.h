#pragma once

#include "common/voltaro_logger.h"
#include "platform/runtime/console.h"

namespace voltaro {

// A console line of the Bluetooth link; a dongle PIN never reaches the console, and control
// characters in a dongle's text are shown escaped.
inline void blePrint(const QString& line)
{
    consoleLine(escapeControlCharacters(redactCommandSecrets(line)));
}

} // namespace voltaro
