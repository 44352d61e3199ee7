#include "ota/firmware_update_text.h"

#include <QCoreApplication>

namespace voltaro::FirmwareUpdateText {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Firmware update", text);
}

// Fills "%d" and "%@" in order, and "%%" as one percent sign, as the format strings are written.
QString fill(const QString& format, const QStringList& arguments)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar kind = format.at(i + 1);
            if (kind == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if ((kind == QLatin1Char('d') || kind == QLatin1Char('@')) && next < arguments.size()) {
                out += arguments.at(next++);
                ++i;
                continue;
            }
        }
        out += format.at(i);
    }
    return out;
}

QString n(int value)
{
    return QString::number(value);
}

} // namespace

QString readyToInstall(int version)
{
    return fill(tr("Version %d is ready to install."), {n(version)});
}

QString deviceLine(const QString& name, int version)
{
    return fill(tr("%@ \u00B7 version %d"), {name, n(version)});
}

QString upToDate(int version)
{
    return fill(tr("Your Voltaro is up to date (version %d)."), {n(version)});
}

QString readyWithCurrent(int version, int current)
{
    return fill(tr("Version %d is ready. Your Voltaro has version %d."), {n(version), n(current)});
}

QString recommendedReplacement(const QString& model)
{
    return fill(tr("Recommended replacement: %@"), {model});
}

QString interrupted(int version)
{
    return fill(tr("An update on this Voltaro was interrupted, so it is not working right now. Install version %d "
                   "to finish it."),
        {n(version)});
}

QString sending(int percent)
{
    return fill(tr("Sending the update\u2026 %d%%"), {n(percent)});
}

QString done(int version)
{
    return fill(tr("Done. Your Voltaro now has version %d."), {n(version)});
}

QString notificationTitle()
{
    return tr("Update for your Voltaro");
}

} // namespace voltaro::FirmwareUpdateText
