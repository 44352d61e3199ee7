/*
 * Builds a cut with the arming last, after both times: 60 and 5 give "AT+TMOF60", "AT+TMON5",
 * "AT+PWMT2".
 */
#include "common/dongle_cut.h"

namespace voltaro {

QStringList cutCommands(int offSeconds, int onSeconds)
{
    return {QStringLiteral("AT+TMOF%1").arg(offSeconds), QStringLiteral("AT+TMON%1").arg(onSeconds),
        QString::fromLatin1(kCutArming)};
}

} // namespace voltaro
