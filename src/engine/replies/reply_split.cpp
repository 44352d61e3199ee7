/*
 * Cuts a received text into command part, name and payload, and offers helpers that recognise a
 * slot report and mask a PIN reply for logging. The splitter and the slot check both go through
 * the same trimming, so padding at the ends affects neither.
 */
#include "engine/replies/reply_split.h"

#include <QRegularExpression>

namespace voltaro {

QString trimmedReceivedText(const QString& text)
{
    // isSpace alone does not cover NUL, which belongs to the control category.
    const auto trimmable = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmable(text[begin]))
        ++begin;
    while (end > begin && trimmable(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Only the first colon separates: "OK+ABCD:1:2" gives the name "ABCD" and the payload "1:2".
// Without a colon the payload stays empty.
ReplySplit splitReply(const QString& received)
{
    const QString text = trimmedReceivedText(received);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    ReplySplit split;
    if (colon < 0) {
        if (text.isEmpty())
            return split; // nothing at all
        split.commandPart = text;
    } else {
        // Both sides of the first ":" must hold something; the parts are read in place.
        const QStringView command = QStringView(text).left(colon);
        const QStringView payload = QStringView(text).mid(colon + 1);
        if (command.isEmpty() || payload.isEmpty())
            return split;
        split.commandPart = command.toString();
        split.payload = payload.trimmed().toString();
    }
    // Only the length is checked here, not the "OK+" prefix itself. It also guarantees that mid(3)
    // below yields at least one character. The payload is dropped, but commandPart is kept for the
    // caller.
    if (split.commandPart.size() < 4) {
        split.outcome = ReplySplit::Outcome::malformedCommandPart;
        split.payload.reset();
        return split;
    }
    split.outcome = ReplySplit::Outcome::reply;
    split.name = split.commandPart.mid(3);
    return split;
}

bool isFirmwareSlotReport(const QString& text)
{
    // The hyphen stands last in its brackets and so is a literal character, not a range.
    static const QRegularExpression pattern(
        QStringLiteral("^(OK\\+OADI:)?[01],[AB-],[0-9A-Fa-f]{4},[0-9A-Fa-f]{4},.{4}$"));
    return pattern.match(trimmedReceivedText(text)).hasMatch();
}

QString loggableReply(const QString& text)
{
    static const QString pinReply = QStringLiteral("OK+PINC:");
    if (!text.startsWith(pinReply))
        return text;
    // The mask is as long as the payload, so the log still shows how many characters arrived.
    return pinReply + QString(text.size() - pinReply.size(), QLatin1Char('*'));
}

} // namespace voltaro
