#pragma once

#include <QString>

namespace voltaro {

// The firmware texts shown to the user, translated (context "Firmware update") and then filled in
// without locale number formatting.
namespace FirmwareUpdateText {
QString readyToInstall(int version);
QString deviceLine(const QString& name, int version);
QString upToDate(int version);
QString readyWithCurrent(int version, int current);
QString recommendedReplacement(const QString& model);
QString interrupted(int version);
QString sending(int percent);
QString done(int version);
QString notificationTitle();
} // namespace FirmwareUpdateText

} // namespace voltaro
