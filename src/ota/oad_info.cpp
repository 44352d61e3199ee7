/*
 * Turns the text a dongle sends for its firmware slots into an OadInfo and derives a few answers
 * from it. parse strips and splits the reply and falls back to defaults for fields it cannot read,
 * while isCompleteOadiReply holds the text as given against a strict pattern. The remaining
 * methods look only at the stored fields.
 */
#include "ota/oad_info.h"

#include "ota/oad_error.h"

#include <QRegularExpression>
#include <QStringList>

namespace voltaro {

namespace {

int hexField(const QString& field)
{
    // A real zero and unreadable text both come out as 0, so the caller cannot tell them apart.
    bool ok = false;
    const int value = field.toInt(&ok, 16); // takes a leading + or -
    return ok ? value : 0;
}

} // namespace

QString trimOadi(const QString& text)
{
    auto trimmed = [](QChar c) { return c.isSpace() || c == QChar(u'\0'); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmed(text.at(begin)))
        ++begin;
    while (end > begin && trimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool isCompleteOadiReply(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(OK\\+OADI:)?[01],[AB-],[0-9A-Fa-f]{4},[0-9A-Fa-f]{4},.{4}$"));
    return pattern.match(text).hasMatch();
}

Result<OadInfo> OadInfo::parse(const QString& reply)
{
    QString text = reply;
    if (text.startsWith(QLatin1String("OK+OADI:")))
        text = text.mid(8);
    text = trimOadi(text);
    if (text.isEmpty() || text == QLatin1String("ERR"))
        return OadInfo {};
    const QStringList fields = text.split(QLatin1Char(','));
    // Fields past the fifth are ignored. "1,B,0005,7C00,VTRA" gives enabled, slot B, oadVersion 5
    // (firmware version 2), lengthWords 31744 and user id "VTRA".
    if (fields.size() < 5)
        return OadError(OadError::Case::protocolError, QStringLiteral("bad AT+OADI payload: ") + reply).toError();
    OadInfo info;
    info.enabled = fields[0] == QLatin1String("1");
    info.slot = fields[1].isEmpty() ? std::nullopt : parseSlot(fields[1].left(1));
    info.oadVersion = hexField(fields[2]);
    info.lengthWords = hexField(fields[3]);
    info.userId = fields[4];
    return info;
}

std::optional<QChar> OadInfo::parseSlot(const QString& text)
{
    if (text == QLatin1String("A") || text == QLatin1String("B"))
        return text.front();
    return std::nullopt;
}

std::optional<QChar> OadInfo::productLetter() const
{
    // The length check comes first and keeps at(3) in range.
    if (userId.size() == 4 && userId.startsWith(QLatin1String("VTR")))
        return userId.at(3);
    return std::nullopt;
}

bool OadInfo::isOtaCapable() const
{
    // An empty slot compares unequal to 'B', so a report without a slot is not capable.
    return enabled && slot == QChar(u'B') && productLetter().has_value();
}

QString OadInfo::description() const
{
    // userId is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("OadInfo(enabled=%1, slot=%2, ver=%3, uid=%4)")
        .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"), slot ? QString(*slot) : QStringLiteral("-"))
        .arg(oadVersion)
        .arg(userId);
}

} // namespace voltaro
