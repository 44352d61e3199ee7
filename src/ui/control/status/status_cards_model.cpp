/*
 * Keeps the order of the status cards for the selected settings record, works out which of them
 * show, and builds their texts. cardOrder_ also holds the ids that are hidden at the moment, so a
 * card that comes back returns to its place. appear and sync load the order, while drags and
 * moveCard both change it through moveInOrder and store it through saveCardOrder. A drag keeps the
 * order it began with, so cancelPendingDrag can undo it until finishDrop ends it.
 */
#include "ui/control/status/status_cards_model.h"

#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"
#include "ui/control/cards/card_world.h"

namespace voltaro {

const QStringList StatusCardsModel::knownCardIDs {
    QStringLiteral("temperature"), QStringLiteral("power"), QStringLiteral("soundAlarm"), QStringLiteral("connection")};

namespace {

// Returns a copy, so a change to the result does not reach the store; saveCardOrder goes through
// modify for that. A negative index or one past the end gives none.
std::optional<SettingsStruct> recordAt(int index)
{
    const auto& settings = SettingsStore::shared().settings();
    if (index < 0 || static_cast<std::size_t>(index) >= settings.size())
        return std::nullopt;
    return settings[static_cast<std::size_t>(index)];
}

} // namespace

// The address is kept beside the index because another record can come to stand at the same index.
std::optional<StatusCardsModel::DeviceSlot> StatusCardsModel::currentDeviceSlot()
{
    const int index = CardWorld::world().selectedIndex;
    const auto record = recordAt(index);
    if (!record)
        return std::nullopt;
    return DeviceSlot {index, record->deviceAddress};
}

// A running engine rules the alarm card out, whatever the record says; without a record it does
// not show either.
bool StatusCardsModel::showsSoundAlarmCard()
{
    const auto world = CardWorld::world();
    if (world.hasEngine && world.engineRunning)
        return false;
    const auto record = recordAt(world.selectedIndex);
    return record && record->soundAlarmWhenTargetReached;
}

// For example, {connection, foo, connection} becomes connection, temperature, power, soundAlarm.
QStringList StatusCardsModel::normalizedCardOrder(const QStringList& ids)
{
    // A repeated id would show the same card twice and make a move ambiguous: the first stays.
    QStringList result;
    for (const QString& id : ids)
        if (knownCardIDs.contains(id) && !result.contains(id))
            result.append(id);
    for (const QString& id : knownCardIDs)
        if (!result.contains(id))
            result.append(id);
    return result;
}

QStringList StatusCardsModel::availableCardIDs() const
{
    return {
        showsSoundAlarmCard() ? QStringLiteral("soundAlarm") : QStringLiteral("power"), QStringLiteral("connection")};
}

// Takes the order from cardOrder_ and only the membership from availableCardIDs, so nothing shows
// before an order is loaded.
QStringList StatusCardsModel::visibleCardIDs() const
{
    const QStringList available = availableCardIDs();
    QStringList visible;
    for (const QString& id : cardOrder_)
        if (available.contains(id))
            visible.append(id);
    return visible;
}

void StatusCardsModel::appear()
{
    loadCardOrder();
    lastSlot_ = currentDeviceSlot();
    lastShowsSoundAlarm_ = showsSoundAlarmCard();
}

void StatusCardsModel::disappear()
{
    cancelPendingDrag();
}

void StatusCardsModel::sync()
{
    const auto slot = currentDeviceSlot();
    if (slot != lastSlot_) {
        lastSlot_ = slot;
        // Cancel before loading: the cancel puts back the order of the old slot, which would
        // otherwise overwrite the one just loaded.
        cancelPendingDrag();
        loadCardOrder();
    }
    const bool sound = showsSoundAlarmCard();
    if (sound != lastShowsSoundAlarm_) {
        lastShowsSoundAlarm_ = sound;
        cancelPendingDrag();
        // The order itself is the same, but the visible cards differ, and cancelPendingDrag
        // reports nothing when no drag was running.
        notify();
    }
}

void StatusCardsModel::loadCardOrder()
{
    const auto record = recordAt(CardWorld::world().selectedIndex);
    if (record && record->compactStatusCardOrder && !record->compactStatusCardOrder->isEmpty())
        cardOrder_ = normalizedCardOrder(*record->compactStatusCardOrder);
    else
        cardOrder_ = knownCardIDs;
    notify();
}

void StatusCardsModel::saveCardOrder(const DeviceSlot& slot)
{
    // The selection may have moved on since the slot was taken; writing then would give one device
    // the order of another.
    const auto current = currentDeviceSlot();
    if (!current || *current != slot)
        return;
    auto& store = SettingsStore::shared();
    const QStringList order = normalizedCardOrder(cardOrder_);
    store.modify(static_cast<std::size_t>(slot.index), [&](SettingsStruct& r) { r.compactStatusCardOrder = order; });
    store.writeSettings(store.settings());
    // Posted last, so that observers who read the settings find the new order.
    NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
}

void StatusCardsModel::cancelPendingDrag()
{
    if (!drag_)
        return;
    cardOrder_ = drag_->originalOrder;
    drag_.reset();
    notify();
}

void StatusCardsModel::beginDrag(const QString& id)
{
    // A drag still open is undone first, so that originalOrder is never a half-dragged order.
    cancelPendingDrag();
    drag_ = CardDrag {id, currentDeviceSlot(), cardOrder_, std::nullopt};
}

void StatusCardsModel::moveInOrder(const QString& id, const QString& onto)
{
    const int from = static_cast<int>(cardOrder_.indexOf(id));
    const int to = static_cast<int>(cardOrder_.indexOf(onto));
    if (from < 0 || to < 0 || from == to)
        return;
    // Positions count hidden cards too. With temperature, power, soundAlarm, connection, moving
    // power onto connection goes from 1 to 3 and gives temperature, soundAlarm, connection, power.
    cardOrder_.move(from, to);
    notify();
}

void StatusCardsModel::dragEntered(const QString& id)
{
    if (!drag_ || drag_->lastHovered == id)
        return;
    // Recorded even for the dragged card itself, so that leaving a neighbour over the dragged card
    // and entering that neighbour again counts as a new move.
    drag_->lastHovered = id;
    if (id == drag_->id)
        return;
    moveInOrder(drag_->id, id);
}

void StatusCardsModel::finishDrop()
{
    if (!drag_)
        return;
    const auto current = currentDeviceSlot();
    // The dragged order belongs to a slot that is no longer selected, so it is dropped and the
    // current record's order loaded.
    if (drag_->slot != current) {
        cancelPendingDrag();
        loadCardOrder();
        return;
    }
    const CardDrag drag = *drag_;
    // The drag ends before the save, because the save posts a notification and a cancelPendingDrag
    // set off by it would bring the old order back.
    drag_.reset();
    if (drag.slot && cardOrder_ != drag.originalOrder)
        saveCardOrder(*drag.slot);
}

bool StatusCardsModel::moveCard(const QString& id, int step)
{
    // A running drag would restore its originalOrder on cancel and so undo this move.
    if (drag_)
        return false;
    const auto slot = currentDeviceSlot();
    if (!slot)
        return false;
    // Steps count visible cards only, so one step can jump several places in cardOrder_ when
    // hidden cards lie between.
    const QStringList visible = visibleCardIDs();
    const int at = static_cast<int>(visible.indexOf(id));
    if (at < 0 || at + step < 0 || at + step >= visible.size())
        return false;
    const QString neighbour = visible[at + step];
    if (!cardOrder_.contains(id) || !cardOrder_.contains(neighbour))
        return false;
    moveInOrder(id, neighbour);
    saveCardOrder(*slot);
    return true;
}

void StatusCardsModel::notify()
{
    if (changed)
        changed();
}

namespace StatusCardContents {

// The first state that fits wins: a running engine without its peripheral reads as reconnecting
// even while a connection is pending.
QString powerCardValue(const CardTexts& texts)
{
    const auto w = CardWorld::world();
    const bool running = w.hasEngine && w.engineRunning;
    if (w.peripheralConnected && running)
        return (w.capabilities & 0x4) ? texts.statDisplay : QStringLiteral("n/a");
    if (running)
        return QStringLiteral("Reconnecting…");
    if (w.manualConnectionPending || w.deviceCheckerRunning)
        return QStringLiteral("Connecting…");
    if (w.scannerSessionRunning)
        return QStringLiteral("Finding Voltaro…");
    return QStringLiteral("Plug into\na Voltaro\nto start");
}

QString powerCardSubtitle(const CardTexts& texts)
{
    const auto w = CardWorld::world();
    if (!w.peripheralConnected || !(w.capabilities & 0x4))
        return {};
    QStringList parts;
    // Empty parts are left out, so a lone voltage stands without a separator.
    for (const QString& part : {texts.voltsDisplay, texts.ampsDisplay})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" • "));
}

CompactCard powerCard(const CardTexts& texts)
{
    return {texts.pdModeDescription.isEmpty() ? QStringLiteral("Power") : texts.pdModeDescription,
        powerCardValue(texts), powerCardSubtitle(texts), QStringLiteral("preferences-system-power-icon"),
        texts.isCharging ? QStringLiteral("green") : QStringLiteral("gray")};
}

CompactCard connectionCard(const CardTexts& texts)
{
    return {QStringLiteral("Connection"),
        texts.connectionStatus.isEmpty() ? QStringLiteral("Disconnected") : texts.connectionStatus,
        texts.connectionSubtitle, QStringLiteral("bluetooth-icon"),
        texts.connectionSubtitle.isEmpty() ? QStringLiteral("blue") : QStringLiteral("orange")};
}

CompactCard soundAlarmCard()
{
    const QString icon = QStringLiteral("bell.badge.fill");
    const auto record = CardWorld::selectedRecord();
    if (!record)
        return {
            QStringLiteral("Sound Alarm"), QString(), QStringLiteral("Not Available"), icon, QStringLiteral("gray")};
    const auto w = CardWorld::world();
    const QString limit = QString::number(record->chargeLimit);
    if (!w.hostCharging)
        return {QStringLiteral("Sound Alarm"), QString(), QStringLiteral("Ready • ") + limit + QLatin1Char('%'), icon,
            QStringLiteral("orange")};
    // Reaching the limit counts. With a limit of 80 while charging, 79 reads "Monitoring • 80%"
    // and 80 reads "80% • Unplug Now".
    if (w.hostBatteryLevel >= record->chargeLimit)
        return {QStringLiteral("Target Reached"), QString(),
            QString::number(w.hostBatteryLevel) + QStringLiteral("% • Unplug Now"), icon, QStringLiteral("red")};
    return {QStringLiteral("Sound Alarm"), QString(), QStringLiteral("Monitoring • ") + limit + QLatin1Char('%'), icon,
        QStringLiteral("green")};
}

bool hasPowerReading(const QString& statDisplay)
{
    // Only a bare "…" is refused, while "n/a" is refused anywhere in the text and "--" at its
    // start.
    return statDisplay != QStringLiteral("…") && !statDisplay.contains(QLatin1String("n/a"))
        && !statDisplay.startsWith(QLatin1String("--"));
}

} // namespace StatusCardContents

} // namespace voltaro
