/*
 * Turns updates into records that survive a restart, and compares builds. informationForUpdate()
 * reduces a driver's item to its build, its version and at most one form of release notes;
 * toDictionary() and fromDictionary() carry the record through the user defaults. After a restart
 * buildIsLower() helps to tell whether the remembered update is still ahead of the running build.
 */
#include "updates/update_records.h"

#include "common/site_address.h"

#include <QUrl>

namespace voltaro {

DefaultsValue::Dictionary UpdateRecord::toDictionary() const
{
    DefaultsValue::Dictionary d;
    d[QStringLiteral("build")] = build;
    d[QStringLiteral("version")] = version;
    // Absent values write no key, so they read back as absent and not as empty text.
    if (notesURL)
        d[QStringLiteral("notesURL")] = *notesURL;
    if (notesText)
        d[QStringLiteral("notesText")] = *notesText;
    if (attempted)
        d[QStringLiteral("attempted")] = *attempted;
    return d;
}

UpdateRecord UpdateRecord::fromDictionary(const DefaultsValue::Dictionary& dictionary)
{
    auto text = [&](const char* key) -> std::optional<QString> {
        auto it = dictionary.find(QString::fromLatin1(key));
        if (it == dictionary.end())
            return std::nullopt;
        if (const auto* s = it->second.as<QString>())
            return *s;
        return std::nullopt;
    };
    UpdateRecord record;
    // A missing build becomes empty text, which the updater treats as having no pending record.
    record.build = text("build").value_or(QString());
    record.version = text("version").value_or(QString());
    // The address is not checked again here; showReleaseNotes() tests it before opening it.
    record.notesURL = text("notesURL");
    record.notesText = text("notesText");
    if (auto it = dictionary.find(QStringLiteral("attempted")); it != dictionary.end())
        if (const auto* b = it->second.as<bool>())
            record.attempted = *b;
    return record;
}

QString updateNotesHost()
{
    return siteHostName();
}

bool isVoltaroNotesURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    const QString maker = updateNotesHost().toLower();
    return host == maker || host == QStringLiteral("www.") + maker;
}

UpdateRecord informationForUpdate(const UpdateItem& item)
{
    UpdateRecord record {item.build, item.displayVersion};
    if (isVoltaroNotesURL(item.releaseNotesURL)) {
        record.notesURL = item.releaseNotesURL.toString();
        return record;
    }
    const qsizetype length = item.itemDescription.size();
    // Empty, longer or HTML descriptions fall through to the full notes address; if that is
    // refused as well, the record has no notes.
    if (item.descriptionFormat == QLatin1String("plain-text") && length >= 1 && length <= 2000) {
        record.notesText = item.itemDescription;
        return record;
    }
    if (isVoltaroNotesURL(item.fullReleaseNotesURL))
        record.notesURL = item.fullReleaseNotesURL.toString();
    return record;
}

// Walks both texts together. "1.9" is lower than "1.10" because the run "9" is shorter than "10".
// "1.02" and "1.2" are equal, so the result is false in both directions.
bool buildIsLower(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            // Compare digit runs by value: strip leading zeros, then length, then digits.
            QStringView ra = QStringView(a).mid(i, ie - i);
            QStringView rb = QStringView(b).mid(j, je - j);
            // Keeps the last digit, so "00" becomes "0" and not an empty run.
            while (ra.size() > 1 && ra.front() == QLatin1Char('0'))
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == QLatin1Char('0'))
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size();
            if (const int c = ra.compare(rb); c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One text is used up without a difference, so the one with less left is lower: "1.2" comes
    // before "1.2.1", and equal texts give false.
    return (a.size() - i) < (b.size() - j);
}

} // namespace voltaro
