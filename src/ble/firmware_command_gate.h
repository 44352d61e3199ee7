#pragma once

#include <QSet>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace voltaro {

// Which AT commands a dongle firmware takes. Older firmware must not receive commands it does not
// know; the write path asks here before every write.
namespace FirmwareCommandGate {

const QSet<QString>& alwaysSupportedCommands();
const std::map<QString, std::int64_t>& minimumFirmwareVersions();
const std::vector<QString>& pdmoArguments();
// Judged by the dongle's charge-deadline support instead of this gate.
const QSet<QString>& chargeDeadlineCommandNames();

// True when the command may be written to a dongle that reported `firmwareVersion` (nothing while
// it has not reported one on the current link).
bool firmwareAccepts(const QString& command, std::optional<std::int64_t> firmwareVersion);

} // namespace FirmwareCommandGate

} // namespace voltaro
