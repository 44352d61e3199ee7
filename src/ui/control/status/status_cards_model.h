#pragma once

#include "common/settings_struct.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace voltaro {

// The row of small status cards: which cards show, their per-dongle order (dragged, or moved with
// Alt+arrows) and what each card says.
class StatusCardsModel {
public:
    static const QStringList knownCardIDs; // "temperature", "power", "soundAlarm", "connection"

    // Names the settings record an order belongs to.
    struct DeviceSlot {
        int index = 0;
        std::optional<QUuid> address;
        bool operator==(const DeviceSlot&) const = default;
    };
    struct CardDrag {
        QString id;
        std::optional<DeviceSlot> slot;
        QStringList originalOrder;
        std::optional<QString> lastHovered;
    };

    static std::optional<DeviceSlot> currentDeviceSlot();
    static bool showsSoundAlarmCard();
    // Known ids only, each once (the first occurrence counts), then the missing known ids.
    static QStringList normalizedCardOrder(const QStringList& ids);

    QStringList availableCardIDs() const;
    QStringList visibleCardIDs() const;

    // On screen: load the order and remember what it was loaded for.
    void appear();
    void disappear();
    // Called on every layout pass: a changed slot cancels a drag and loads that dongle's order; a
    // change between the power and the sound alarm card cancels a drag.
    void sync();

    void loadCardOrder();
    void saveCardOrder(const DeviceSlot& slot);
    void cancelPendingDrag();
    void beginDrag(const QString& id);
    void dragEntered(const QString& id);
    void finishDrop();
    // Moves a visible card one place (-1 earlier, +1 later) and saves; false when it cannot.
    bool moveCard(const QString& id, int step);

    const QStringList& cardOrder() const { return cardOrder_; }
    const std::optional<CardDrag>& cardDrag() const { return drag_; }

    // Runs on every change of the order on screen.
    std::function<void()> changed;

private:
    void moveInOrder(const QString& id, const QString& onto);
    void notify();

    QStringList cardOrder_;
    std::optional<CardDrag> drag_;
    std::optional<DeviceSlot> lastSlot_;
    bool lastShowsSoundAlarm_ = false;
};

// What the cards say.
namespace StatusCardContents {

struct CompactCard {
    QString title;
    QString value;
    QString subtitle;
    QString icon;
    QString color;
    bool operator==(const CompactCard&) const = default;
};

struct CardTexts {
    QString statDisplay;
    QString voltsDisplay;
    QString ampsDisplay;
    QString pdModeDescription;
    QString connectionStatus;
    QString connectionSubtitle;
    bool isCharging = false;
};

QString powerCardValue(const CardTexts& texts);
QString powerCardSubtitle(const CardTexts& texts);
CompactCard powerCard(const CardTexts& texts);
CompactCard connectionCard(const CardTexts& texts);
// The sound alarm card's title, detail and colour.
CompactCard soundAlarmCard();
// "… W" carries a sample; "--" (no sample yet), "…" and "n/a" do not.
bool hasPowerReading(const QString& statDisplay);

} // namespace StatusCardContents

} // namespace voltaro
