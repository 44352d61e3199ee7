#pragma once

#include <QString>

namespace voltaro {

// What the command layer turns into AT commands. ControlEngine::PowerAction names the same type.
enum class PowerAction { powerOn, powerOff, lowPower };

QString powerActionName(PowerAction action);

} // namespace voltaro
