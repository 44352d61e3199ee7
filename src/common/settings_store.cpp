#include "common/settings_store.h"

#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "platform/format/json.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"

#include <utility>

namespace voltaro {

namespace {

const QString kSettingsKey = QStringLiteral("settings");
const QString kVoltaroSettingsKey = QStringLiteral("VoltaroSettings");
const QString kVersionKey = QStringLiteral("VoltaroSettingsVersion");

const char* const kPinField = "lastSuccessfulPin";

// A dongle PIN is a secret: it is kept in the secret store, never in the defaults file.
QString pinKey(std::size_t index)
{
    return QStringLiteral("dongle_pin_%1").arg(index);
}

// The address of the dongle the PIN under pinKey(index) was stored for, kept beside it (an address
// is no secret): a PIN that could not be read when its record moved to another dongle must not
// follow the record there once it can be read.
QString pinOwnerKey(std::size_t index)
{
    return QStringLiteral("dongle_pin_address_%1").arg(index);
}

void setPinOwner(std::size_t index, const std::optional<QUuid>& address)
{
    UserDefaults::standard().set(pinOwnerKey(index), address ? json::uuidString(*address) : QString());
}

SecretStore& secretStore()
{
    return AppContext::current().require<SecretStore>();
}

void print(const QString& line)
{
    consoleLine(QStringLiteral("📱 SETTINGS: ") + line);
}

} // namespace

SettingsStore& SettingsStore::shared()
{
    return AppContext::current().get<SettingsStore>();
}

void SettingsStore::settingsChanged()
{
    consoleLine(QStringLiteral("🔋 SETTINGS TRACKING: settings array changed, count: %1").arg(settings_.size()));
    if (!settings_.empty())
        consoleLine(QStringLiteral("🔋 SETTINGS TRACKING: settings[0].powerDeliveryMode = %1")
                        .arg(settings_[0].powerDeliveryMode.value()));
}

void SettingsStore::setSettings(SettingsArray settings)
{
    settings_ = std::move(settings);
    settingsChanged();
}

bool SettingsStore::modify(std::size_t index, const std::function<void(SettingsStruct&)>& change)
{
    if (index >= settings_.size())
        return false;
    change(settings_[index]);
    settingsChanged();
    return true;
}

void SettingsStore::append(SettingsStruct record)
{
    settings_.push_back(std::move(record));
    settingsChanged();
}

std::optional<SettingsStruct> SettingsStore::currentSettings() const
{
    const std::size_t index = currentDeviceIndex();
    if (index >= settings_.size())
        return std::nullopt;
    return settings_[index];
}

bool SettingsStore::modifyCurrent(const std::function<void(SettingsStruct&)>& change)
{
    return modify(currentDeviceIndex(), change);
}

std::optional<QUuid> SettingsStore::lastDongle() const
{
    const std::size_t index = currentDeviceIndex();
    return index < settings_.size() ? settings_[index].deviceAddress : std::nullopt;
}

std::optional<std::size_t> SettingsStore::indexOfDevice(const QUuid& address) const
{
    for (std::size_t i = 0; i < settings_.size(); ++i)
        if (settings_[i].deviceAddress == address)
            return i;
    return std::nullopt;
}

QByteArray SettingsStore::encodeSettings(const SettingsArray& settings, const std::set<std::size_t>& keepPins)
{
    json::Json array = json::encode(settings);
    for (std::size_t i = 0; i < array.size(); ++i)
        if (!keepPins.contains(i))
            array[i].erase(kPinField);
    return json::serialize(array);
}

void SettingsStore::storePins(const SettingsArray& settings)
{
    // The keyring may take a minute to answer (an unlock prompt): its answers come back on the main
    // queue, and a change already on its way is not asked for again at every save.
    auto& secrets = secretStore();
    const std::weak_ptr<bool> weak = alive_;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const auto known = pinsKnown_.find(i);
        if (settings[i].lastSuccessfulPin) {
            const QByteArray pin = settings[i].lastSuccessfulPin->toUtf8();
            if (known != pinsKnown_.end() && known->second == pin)
                continue;
            if (const auto writing = pinsChanging_.find(i); writing != pinsChanging_.end() && writing->second == pin)
                continue;
            pinsChanging_[i] = pin;
            const auto owner = settings[i].deviceAddress;
            secrets.writeLater(pinKey(i), pin, [this, weak, i, pin, owner](Result<void> written) {
                if (weak.expired())
                    return;
                SettingsStore* self = this;
                if (const auto it = self->pinsChanging_.find(i); it != self->pinsChanging_.end() && it->second == pin)
                    self->pinsChanging_.erase(it);
                if (written.ok()) {
                    setPinOwner(i, owner);
                    self->pinsKnown_[i] = pin;
                    self->pinsKeptInClear_.erase(i);
                    return;
                }
                VoltaroLogger::error(
                    QStringLiteral("Dongle PIN %1 not stored: %2").arg(i).arg(written.error().description()),
                    LogCategory::settings);
                if (self->pinsKeptInClear_.contains(i))
                    VoltaroLogger::important(
                        QStringLiteral("Dongle PIN %1 stays in the settings file until the secret store takes it")
                            .arg(i),
                        LogCategory::settings);
            });
        } else if (known != pinsKnown_.end() && known->second) {
            // Only a PIN this run read or wrote is removed with its record's: one that could not
            // be read (a locked keyring), or whose settings could not be read, is unknown, not
            // absent.
            if (const auto removing = pinsChanging_.find(i); removing != pinsChanging_.end() && !removing->second)
                continue;
            pinsChanging_[i] = std::nullopt;
            secrets.removeLater(pinKey(i), [this, weak, i](Result<void> removed) {
                if (weak.expired())
                    return;
                SettingsStore* self = this;
                if (const auto it = self->pinsChanging_.find(i); it != self->pinsChanging_.end() && !it->second)
                    self->pinsChanging_.erase(it);
                if (removed.ok())
                    self->pinsKnown_[i].reset();
                else
                    VoltaroLogger::error(
                        QStringLiteral("Dongle PIN %1 not removed: %2").arg(i).arg(removed.error().description()),
                        LogCategory::settings);
            });
        }
    }
}

bool SettingsStore::restorePins(SettingsArray& settings)
{
    bool foundInClear = false;
    auto& secrets = secretStore();
    pinsKnown_.clear();
    pinsKeptInClear_.clear();
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (settings[i].lastSuccessfulPin) {
            foundInClear = true; // stored by an older version; moves to the secret store on write
            pinsKeptInClear_.insert(i);
            continue;
        }
        // Older versions kept no owner, and a damaged defaults file loses or garbles it (an empty
        // text is "no dongle", written by this version). A PIN whose owner is unknown goes with the
        // record as it is when that names a dongle, which is then written down as its owner; it is
        // never taken for the PIN of "no dongle", which the next dongle's binding would remove.
        const auto storedOwner = UserDefaults::standard().stringForKey(pinOwnerKey(i));
        const std::optional<QUuid> storedUuid = storedOwner ? json::parseUuid(*storedOwner) : std::nullopt;
        const bool ownerKnown = storedOwner && (storedOwner->isEmpty() || storedUuid);
        const std::optional<QUuid> owner = ownerKnown ? storedUuid : settings[i].deviceAddress;
        const auto pin = secrets.read(pinKey(i));
        if (!ownerKnown && owner && (!pin.ok() || pin.value()))
            setPinOwner(i, owner);
        if (!pin.ok()) {
            const QString problem
                = QStringLiteral("Dongle PIN %1 could not be read: %2").arg(i).arg(pin.error().description());
            if (std::exchange(pinProblemsSaid_[i], problem) != problem)
                VoltaroLogger::error(problem, LogCategory::settings);
            continue;
        }
        // Read again: a later problem is said again.
        pinProblemsSaid_.erase(i);
        pinsKnown_[i] = pin.value();
        if (!pin.value())
            continue;
        if (ownerKnown ? owner == settings[i].deviceAddress : owner.has_value()) {
            settings[i].lastSuccessfulPin = QString::fromUtf8(*pin.value());
            continue;
        }
        if (!settings[i].deviceAddress) {
            // A record that names no dongle (its address could not be read, or it was never bound)
            // has no claim on the PIN, nor cause to drop it: it stays stored for its dongle, and
            // comes back when the record names that dongle again.
            pinsKnown_.erase(i);
            VoltaroLogger::important(
                QStringLiteral("Dongle PIN %1 stays stored for %2; this record names no dongle now")
                    .arg(i)
                    .arg(owner ? json::uuidString(*owner) : QStringLiteral("the dongle it was kept for")),
                LogCategory::settings);
            continue;
        }
        // The record was bound to another dongle while its PIN could not be read: the PIN was the
        // other dongle's and goes, as it would have with the binding.
        VoltaroLogger::important(
            QStringLiteral("Dongle PIN %1 was stored for a dongle this record no longer names; removed").arg(i),
            LogCategory::settings);
        if (const auto removing = pinsChanging_.find(i); removing != pinsChanging_.end() && !removing->second)
            continue; // on its way already
        pinsChanging_[i] = std::nullopt;
        const std::weak_ptr<bool> weak = alive_;
        secrets.removeLater(pinKey(i), [this, weak, i, address = settings[i].deviceAddress](Result<void> removed) {
            if (weak.expired())
                return;
            if (const auto it = pinsChanging_.find(i); it != pinsChanging_.end() && !it->second)
                pinsChanging_.erase(it);
            if (removed.ok()) {
                pinsKnown_[i].reset();
                setPinOwner(i, address);
                return;
            }
            VoltaroLogger::error(
                QStringLiteral("Dongle PIN %1 not removed: %2").arg(i).arg(removed.error().description()),
                LogCategory::settings);
        });
    }
    return foundInClear;
}

SettingsArray SettingsStore::decodeSettings(const QByteArray& data, QStringList* unreadable)
{
    const json::Json array = json::parse(data);
    if (!array.is_array())
        throw json::DecodeError("", std::string("expected an array, found ") + json::typeName(array));
    SettingsArray list;
    list.reserve(array.size());
    QStringList fields;
    for (std::size_t i = 0; i < array.size(); ++i) {
        try {
            list.push_back(
                unreadable ? SettingsStruct::fromStoredJson(array[i], fields) : json::decode<SettingsStruct>(array[i]));
        } catch (const json::DecodeError& e) {
            throw e.prefixed("[" + std::to_string(i) + "]");
        }
        for (const QString& field : std::exchange(fields, {}))
            *unreadable << QStringLiteral("record %1: %2").arg(i).arg(field);
    }
    return list;
}

std::optional<QByteArray> SettingsStore::encodeForStorage(const SettingsArray& settings, bool printErrors)
{
    try {
        return encodeSettings(settings, pinsKeptInClear_);
    } catch (const json::EncodeError& e) {
        if (printErrors)
            print(QStringLiteral("Error encoding settings: ") + QString::fromUtf8(e.what()));
        // One bad number must not block every later save: store the record with it replaced.
        SettingsArray sanitized = settings;
        int replaced = 0;
        for (auto& record : sanitized)
            replaced += record.sanitizeNonFiniteNumbers();
        VoltaroLogger::error(
            QStringLiteral("Settings could not be encoded (%1); saving with %2 non-finite value(s) replaced")
                .arg(QString::fromUtf8(e.what()))
                .arg(replaced),
            LogCategory::settings);
        try {
            return encodeSettings(sanitized, pinsKeptInClear_);
        } catch (const json::EncodeError& again) {
            VoltaroLogger::error(
                QStringLiteral("Settings not saved: ") + QString::fromUtf8(again.what()), LogCategory::settings);
            return std::nullopt;
        }
    }
}

void SettingsStore::store(const QByteArray& data, bool dataKeyFirst)
{
    auto& defaults = UserDefaults::standard();
    if (dataKeyFirst) {
        defaults.set(kVoltaroSettingsKey, data);
        defaults.set(kSettingsKey, data);
    } else {
        defaults.set(kSettingsKey, data);
        defaults.set(kVoltaroSettingsKey, data);
    }
    defaults.set(kVersionKey, settingsVersion);
}

void SettingsStore::keepAside(const QString& key, const QByteArray& data, const QString& problem)
{
    // Both keys usually hold the same bytes, and the store may be read several times a run.
    if (keptAside_.contains(data))
        return;
    keptAside_.insert(data);
    const auto copy = UserDefaults::standard().keepValueAside(key);
    VoltaroLogger::error(QStringLiteral("Stored settings under \"") + key + QStringLiteral("\" ") + problem
            + (copy ? QStringLiteral("; kept a copy in ") + *copy : QStringLiteral("; no copy could be kept")),
        LogCategory::settings);
}

SettingsArray SettingsStore::readSettings()
{
    auto& defaults = UserDefaults::standard();
    print(QStringLiteral("Reading settings from the settings file"));
    const std::int64_t version = defaults.integerForKey(kVersionKey);
    print(QStringLiteral("Current settings version: %1, expected: %2").arg(version).arg(settingsVersion));

    const std::optional<QByteArray> first = defaults.dataForKey(kSettingsKey);
    const std::optional<QByteArray> second = defaults.dataForKey(kVoltaroSettingsKey);
    // Data whose base64 text is damaged, read leniently: taken only where neither copy can be
    // read as stored, and only when what it gives is a settings list.
    const std::optional<QByteArray> firstSalvaged = defaults.salvageDataForKey(kSettingsKey);
    const std::optional<QByteArray> secondSalvaged = defaults.salvageDataForKey(kVoltaroSettingsKey);
    struct Candidate {
        const QString* key;
        const std::optional<QByteArray>* data;
        bool salvaged;
    };
    const Candidate candidates[] = {{&kSettingsKey, &first, false}, {&kVoltaroSettingsKey, &second, false},
        {&kSettingsKey, &firstSalvaged, true}, {&kVoltaroSettingsKey, &secondSalvaged, true}};
    for (const auto& [key, candidate, salvaged] : candidates) {
        if (!*candidate)
            continue;
        SettingsArray list;
        QStringList unreadable;
        try {
            list = decodeSettings(**candidate, &unreadable);
        } catch (const json::DecodeError& e) {
            print(QStringLiteral("Error decoding settings: ") + QString::fromUtf8(e.what()));
            if (!salvaged)
                keepAside(
                    *key, **candidate, QStringLiteral("could not be decoded (") + QString::fromUtf8(e.what()) + ')');
            continue;
        }
        print(QStringLiteral("Successfully decoded %1 settings").arg(list.size()));
        bool writeBack = salvaged
            || !(version == settingsVersion && first && second && *first == **candidate && *second == **candidate);
        if (salvaged && !list.empty())
            VoltaroLogger::error(QStringLiteral("Stored settings under \"") + *key
                    + QStringLiteral("\" were damaged (not base64); read %1 record(s) from what remained")
                          .arg(list.size()),
                LogCategory::settings);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const QString prefix = QStringLiteral("record %1: deviceAddress").arg(i);
            for (const QString& field : unreadable)
                if (field == prefix || field.startsWith(prefix + QLatin1Char(':'))
                    || field.startsWith(prefix + QLatin1Char(' ')))
                    addressesUnread_.insert(i);
        }
        // One field that cannot be read costs that field alone: it takes its default.
        if (!unreadable.isEmpty()) {
            writeBack = true;
            keepAside(*key, **candidate,
                QStringLiteral("held field(s) that could not be read (%1); they take their defaults")
                    .arg(unreadable.join(QStringLiteral("; "))));
        }
        if (restorePins(list))
            writeBack = true;
        QStringList repaired;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i].validate()) {
                print(QStringLiteral("Settings[%1] failed validation, attempting migration").arg(i));
                list[i].migrate();
                writeBack = true;
                repaired << QString::number(i);
            }
        }
        if (!repaired.isEmpty())
            keepAside(*key, **candidate,
                QStringLiteral("held record %1 out of range; repaired").arg(repaired.join(QStringLiteral(", "))));
        if (list.empty())
            continue;
        if (writeBack) {
            print(QStringLiteral("Saving migrated settings"));
            writeSettings(list);
        }
        return list;
    }
    if (!first && !second)
        return createDefaultSettings();
    // Stored data that cannot be used stays as it is until the next save.
    return SettingsArray {SettingsStruct {}};
}

void SettingsStore::writeSettings(const SettingsArray& settings)
{
    print(QStringLiteral("Writing %1 settings to UserDefaults").arg(settings.size()));
    storePins(settings);
    const auto data = encodeForStorage(settings, true);
    if (!data)
        return;
    store(*data, true);
    UserDefaults::standard().synchronize();
    print(QStringLiteral("Successfully saved settings"));
}

void SettingsStore::saveSettings(const SettingsArray& settings)
{
    storePins(settings);
    const auto data = encodeForStorage(settings, false);
    if (!data)
        return;
    store(*data, false);
}

SettingsArray SettingsStore::createDefaultSettings()
{
    print(QStringLiteral("Creating default settings"));
    SettingsArray list {SettingsStruct {}};
    writeSettings(list);
    return list;
}

bool SettingsStore::validateSettingsIntegrity()
{
    print(QStringLiteral("Validating settings integrity"));
    if (settings_.empty()) {
        print(QStringLiteral("Settings array is empty"));
        return false;
    }
    for (std::size_t i = 0; i < settings_.size(); ++i) {
        if (!settings_[i].validate()) {
            print(QStringLiteral("Settings[%1] failed validation").arg(i));
            return false;
        }
    }
    print(QStringLiteral("All settings validated successfully"));
    return true;
}

void SettingsStore::checkForCorruptedSettings()
{
    print(QStringLiteral("Checking for corrupted settings"));
    if (validateSettingsIntegrity())
        return;
    SettingsArray copy = settings_;
    for (auto& record : copy)
        if (!record.validate())
            record.migrate();
    if (!copy.empty()) {
        print(QStringLiteral("Settings integrity check failed, migrated in place"));
        setSettings(copy);
        writeSettings(settings_);
        return;
    }
    print(QStringLiteral("Settings integrity check failed, resetting to defaults"));
    setSettings(createDefaultSettings());
    NotificationCenter::shared().post(Notifications::settingsWereReset);
}

Date SettingsStore::externalRecorderStartTime()
{
    if (!externalRecorderStartTime_)
        externalRecorderStartTime_ = Clock::now();
    return *externalRecorderStartTime_;
}

Date SettingsStore::externalRecorderEndTime()
{
    if (!externalRecorderEndTime_)
        externalRecorderEndTime_ = Clock::now();
    return *externalRecorderEndTime_;
}

SettingsArray readSettings()
{
    return SettingsStore::shared().readSettings();
}

void writeSettings(const SettingsArray& settings)
{
    SettingsStore::shared().writeSettings(settings);
}

void saveSettings(const SettingsArray& settings)
{
    SettingsStore::shared().saveSettings(settings);
}

SettingsArray createDefaultSettings()
{
    return SettingsStore::shared().createDefaultSettings();
}

bool validateSettingsIntegrity()
{
    return SettingsStore::shared().validateSettingsIntegrity();
}

void checkForCorruptedSettings()
{
    SettingsStore::shared().checkForCorruptedSettings();
}

} // namespace voltaro
