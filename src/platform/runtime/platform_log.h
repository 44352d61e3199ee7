#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace voltaro {

// Problems found by the platform layer itself (a corrupt store moved aside, a failed write). They
// go to stderr until the application's logger installs itself as the sink.
enum class PlatformLogLevel { Info, Warning, Error };

void platformLog(PlatformLogLevel level, const QString& category, const QString& message);

using PlatformLogSink = std::function<void(PlatformLogLevel, const QString& category, const QString& message)>;
PlatformLogSink setPlatformLogSink(PlatformLogSink sink);

// The problems said on stderr while no sink was installed (the first ones of a run: a settings
// file moved aside, a value that could not be read), oldest first, for the log that opens later;
// taking them empties the list. At most kMaxEarlyPlatformLines are kept, the first ones.
struct PlatformLogLine {
    PlatformLogLevel level;
    QString category;
    QString message;
};
inline constexpr int kMaxEarlyPlatformLines = 200;
std::vector<PlatformLogLine> takeEarlyPlatformLog();

} // namespace voltaro
