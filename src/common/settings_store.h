#pragma once

#include "common/settings_struct.h"
#include "platform/runtime/date.h"

#include <QByteArray>
#include <QSet>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace voltaro {

using SettingsArray = std::vector<SettingsStruct>;

// The process-wide settings array and its persistence. The array is kept under "settings" and
// "VoltaroSettings" (the same bytes) with "VoltaroSettingsVersion" = 1. Main thread only.
//
// Writers change a record through modify() (or assign a whole array) and then save the array:
//     store.modify(store.currentDeviceIndex(), [](SettingsStruct& s) { s.chargeLimit = 80; });
//     store.saveSettings(store.settings());
class SettingsStore {
public:
    static constexpr std::int64_t settingsVersion = 1;

    // The instance of the current AppContext.
    static SettingsStore& shared();

    // The array in memory (empty until launch assigns the loaded one).
    const SettingsArray& settings() const { return settings_; }
    // Assigning, or changing one record, runs the change observer (console lines only).
    void setSettings(SettingsArray settings);
    // Runs `change` on record `index`; false (and nothing runs) when the index is out of range.
    bool modify(std::size_t index, const std::function<void(SettingsStruct&)>& change);
    void append(SettingsStruct record);

    // The record the application works with: the control engine's device index, which is 0 from
    // its creation on and also applies when no engine runs.
    std::size_t currentDeviceIndex() const { return 0; }
    // A copy of the current record, or nothing when the array does not reach that far.
    std::optional<SettingsStruct> currentSettings() const;
    // modify() on the current record.
    bool modifyCurrent(const std::function<void(SettingsStruct&)>& change);
    // The dongle of the current record: the one last in charge of this computer, if any.
    std::optional<QUuid> lastDongle() const;
    // The index of the first record whose deviceAddress is `address`.
    std::optional<std::size_t> indexOfDevice(const QUuid& address) const;

    // The stored array after validation and repair, or one default record; never empty. Does not
    // assign settings(); may write the store.
    SettingsArray readSettings();
    // Stores the array with console lines and flushes the store at once.
    void writeSettings(const SettingsArray& settings);
    // The everyday save after a change: stores the array without console lines or flush.
    void saveSettings(const SettingsArray& settings);
    // One default record, also written. Does not assign settings().
    SettingsArray createDefaultSettings();
    bool validateSettingsIntegrity();
    // Repairs the array in memory, or resets it to defaults and posts "SettingsWereReset".
    void checkForCorruptedSettings();

    // Set to the current time when first read, never changed after.
    Date externalRecorderStartTime();
    Date externalRecorderEndTime();

    // The array as stored: a JSON array of records, without the dongle PIN, which goes to the
    // secret store. Throws json::EncodeError / json::DecodeError.
    static QByteArray encodeSettings(const SettingsArray& settings, const std::set<std::size_t>& keepPins = {});
    // A field of a record that is missing or cannot be read keeps its default and is named in
    // `unreadable` (strict without it: such a field fails the whole array). Throws
    // json::DecodeError for text that is not JSON or an element that is no record at all.
    static SettingsArray decodeSettings(const QByteArray& data, QStringList* unreadable = nullptr);
    // Whether the record's dongle address was stored but could not be read by a read of this run:
    // the record names no dongle now, yet one was bound to it.
    bool addressWasUnreadable(std::size_t index) const { return addressesUnread_.contains(index); }

private:
    // Encodes for storage; a non-finite number is logged and replaced so the save goes through.
    std::optional<QByteArray> encodeForStorage(const SettingsArray& settings, bool printErrors);
    void store(const QByteArray& data, bool dataKeyFirst);
    // Keeps a copy of stored settings that are about to be replaced, and logs it; once per bytes.
    void keepAside(const QString& key, const QByteArray& data, const QString& problem);
    void settingsChanged();
    // Writes each record's PIN to the secret store, or removes it when the record has none and
    // its PIN was read or written in this run: a PIN that could not be read, or whose settings
    // could not be read, stays.
    void storePins(const SettingsArray& settings);
    // Fills each record's PIN from the secret store; true when a PIN was found in the stored data.
    bool restorePins(SettingsArray& settings);

    SettingsArray settings_;
    // What the secret store holds for each record whose PIN this run read or wrote (none: no PIN).
    // A PIN is written only when it differs from this: the settings are saved far more often than
    // a PIN changes.
    std::map<std::size_t, std::optional<QByteArray>> pinsKnown_;
    // Records whose PIN an older version kept in the settings file and the secret store has not
    // taken yet (a locked keyring): the PIN stays where it was until it is moved, never dropped.
    std::set<std::size_t> pinsKeptInClear_;
    // The change of each record's PIN on its way to the secret store (none: a removal).
    std::map<std::size_t, std::optional<QByteArray>> pinsChanging_;
    // Answers of the secret store that come after the store is gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The read problem last said for each PIN: the settings are read more than once a run, and the
    // same problem is said once.
    std::map<std::size_t, QString> pinProblemsSaid_;
    std::optional<Date> externalRecorderStartTime_;
    std::optional<Date> externalRecorderEndTime_;
    QSet<QByteArray> keptAside_;
    std::set<std::size_t> addressesUnread_;
};

// The global operations, on SettingsStore::shared().
SettingsArray readSettings();
void writeSettings(const SettingsArray& settings);
void saveSettings(const SettingsArray& settings);
SettingsArray createDefaultSettings();
bool validateSettingsIntegrity();
void checkForCorruptedSettings();

} // namespace voltaro
