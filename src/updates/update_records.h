#pragma once

#include "platform/storage/defaults_value.h"
#include "updates/update_driver.h"

#include <QString>
#include <optional>

namespace voltaro {

// One application update as it is remembered across a restart.
struct UpdateRecord {
    QString build;
    QString version;
    std::optional<QString> notesURL {}; // passes isVoltaroNotesURL
    std::optional<QString> notesText {}; // 1 to 2000 characters; only without notesURL
    std::optional<bool> attempted {}; // only in the pending record

    bool hasReleaseNotes() const { return notesURL.has_value() || notesText.has_value(); }
    DefaultsValue::Dictionary toDictionary() const;
    // A stored record; a key of the wrong type reads as absent.
    static UpdateRecord fromDictionary(const DefaultsValue::Dictionary& dictionary);
    bool operator==(const UpdateRecord&) const = default;
};

// The updater's whole state, sent to the application on every change.
struct UpdateStatus {
    bool available = false;
    bool automatic = false;
    QString phase = QStringLiteral("idle");
    std::optional<QString> status {};
    bool releaseNotes = false;
    bool operator==(const UpdateStatus&) const = default;
};

// An update worth a notification: found installed at start-up, or found by a background check.
struct UpdateNotice {
    QString build;
    QString version;
    bool installed = false;
    bool releaseNotes = false;
    bool operator==(const UpdateNotice&) const = default;
};

namespace UpdateDefaultsKeys {
inline const QString pending = QStringLiteral("VoltaroPendingMacAppUpdate");
inline const QString lastInstalled = QStringLiteral("VoltaroLastInstalledMacAppUpdate");
} // namespace UpdateDefaultsKeys

// The maker's web host; release notes are opened only from there.
QString updateNotesHost();
// https on the maker's host or its "www." form; anything else (sub-domains included) is refused.
bool isVoltaroNotesURL(const QUrl& url);
// The record of an update: the item's notes address when it is the maker's, else its plain-text
// description of 1 to 2000 UTF-16 units, else its full notes address when it is the maker's.
UpdateRecord informationForUpdate(const UpdateItem& item);
// Builds compared by their digit runs as numbers ("9" < "10").
bool buildIsLower(const QString& build, const QString& other);

} // namespace voltaro
