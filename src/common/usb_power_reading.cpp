#include "common/usb_power_reading.h"

#include <QStringList>
#include <cmath>

namespace voltaro {

namespace {

std::optional<double> parseNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok); // C locale
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool plausibleWatts(double watts)
{
    return std::isfinite(watts) && watts >= 0.0 && watts <= 300.0;
}

} // namespace

std::optional<USBPowerReading> parseSlashSeparatedValues(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (pieces.size() == 1) {
        const auto watts = parseNumber(pieces[0]);
        if (!watts || !plausibleWatts(*watts))
            return std::nullopt;
        return USBPowerReading {std::nullopt, std::nullopt, *watts};
    }
    if (pieces.size() != 2 && pieces.size() != 3)
        return std::nullopt;
    for (const QString& piece : pieces)
        if (piece.isEmpty())
            return std::nullopt;
    const auto amps = parseNumber(pieces[0]);
    const auto volts = parseNumber(pieces[1]);
    if (!amps || !volts || !std::isfinite(*amps) || !std::isfinite(*volts) || *amps < 0.0 || *volts < 0.0)
        return std::nullopt;
    const double watts = *amps * *volts;
    if (!plausibleWatts(watts))
        return std::nullopt;
    return USBPowerReading {*volts, *amps, watts};
}

} // namespace voltaro
