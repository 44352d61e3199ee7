#pragma once

#include <QString>
#include <QStringList>

namespace voltaro {

// What the hardware limiter status card shows for who is in charge of charging: the dongle's own
// limiter or this application.
struct HardwareLimiterStatusLook {
    QString tint; // palette colour name
    QString badgeSymbol;
    QString title;
    QString subtitle;
    QString modeTag;
    bool shimmer = false;
    QStringList detailLines; // the hardware details; empty for the application row

    static HardwareLimiterStatusLook forLimiter(bool hardwareLimiterActive);
    // The extra line under the details: shown unless empty or repeating the title.
    static bool showsExtraText(const QString& text, const QString& title);
};

} // namespace voltaro
