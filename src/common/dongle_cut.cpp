#include "common/dongle_cut.h"

namespace voltaro {

QStringList cutCommands(int offSeconds, int onSeconds, bool withOutputOff)
{
    QStringList commands {QStringLiteral("AT+TMOF%1").arg(offSeconds), QStringLiteral("AT+TMON%1").arg(onSeconds),
        QString::fromLatin1(kCutArming)};
    if (withOutputOff)
        commands << QString::fromLatin1(kCutOutputOff) << QString::fromLatin1(kCutArming);
    return commands;
}

} // namespace voltaro
