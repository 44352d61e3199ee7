#pragma once

#include <QString>
#include <functional>

namespace voltaro {

// Problems found by the platform layer itself (a corrupt store moved aside, a failed write). They
// go to stderr until the application's logger installs itself as the sink.
enum class PlatformLogLevel { Info, Warning, Error };

void platformLog(PlatformLogLevel level, const QString& category, const QString& message);

using PlatformLogSink = std::function<void(PlatformLogLevel, const QString& category, const QString& message)>;
PlatformLogSink setPlatformLogSink(PlatformLogSink sink);

} // namespace voltaro
