#pragma once

#include "common/voltaro_logger.h"
#include "platform/runtime/console.h"

namespace voltaro {

// A console line of the Bluetooth link; a dongle PIN never reaches the console.
inline void blePrint(const QString& line)
{
    consoleLine(redactCommandSecrets(line));
}

} // namespace voltaro
