/*
 * Keeps the passthrough mode and the car host state as observable values and maps them to what the
 * card shows. appear loads both and registers the observers, disappear drops the observers, and
 * tap advances the mode and hands it to sink_. A carModeChanged notification leads to reload,
 * which reads both values again from their sources.
 */
#include "ui/control/passthrough/passthrough_section_model.h"

#include "battery/car_host_detector.h"
#include "battery/data_passthrough_mode.h"
#include "common/notification_names.h"
#include "engine/core/control_engine.h"
#include "ui/control/cards/card_world.h"

namespace voltaro {

const QString PassthroughSectionModel::title = QStringLiteral("Car mode / Data passthrough");

PassthroughSectionModel::Look PassthroughSectionModel::look(DataPassthroughMode mode, bool hostConnected)
{
    switch (mode) {
    case DataPassthroughMode::automatic:
        // The host state matters in this mode only; the other two look the same with and without a
        // car.
        if (hostConnected)
            return {QStringLiteral("blue"), QStringLiteral("car.fill"),
                QStringLiteral("Car detected — trickle engaged"), QStringLiteral("AUTO • ON")};
        return {QStringLiteral("gray"), QStringLiteral("car"), QStringLiteral("Auto: trickle only when a car connects"),
            QStringLiteral("AUTO")};
    case DataPassthroughMode::alwaysOn:
        return {QStringLiteral("blue"), QStringLiteral("car.fill"),
            QStringLiteral("Trickle on every pause — laptops, hubs"), QStringLiteral("ON")};
    case DataPassthroughMode::off:
        break;
    }
    return {QStringLiteral("gray"), QStringLiteral("car"), QStringLiteral("Normal pause (0W when over limit)"),
        QStringLiteral("OFF")};
}

DataPassthroughMode PassthroughSectionModel::next(DataPassthroughMode mode)
{
    switch (mode) {
    case DataPassthroughMode::automatic:
        return DataPassthroughMode::alwaysOn;
    case DataPassthroughMode::alwaysOn:
        return DataPassthroughMode::off;
    case DataPassthroughMode::off:
        break;
    }
    return DataPassthroughMode::automatic;
}

PassthroughSectionModel::PassthroughSectionModel(ModeSink sink)
    : sink_(std::move(sink))
{
    // Filling in an empty sink here lets tap call sink_ without a test. The engine is looked up on
    // each call, so one that starts later is still found.
    if (!sink_)
        sink_ = [](DataPassthroughMode m, const QString& origin) {
            ControlEngine* engine = CardWorld::engine();
            if (!engine)
                return false;
            engine->setDataPassthroughMode(m, origin);
            return true;
        };
}

void PassthroughSectionModel::appear()
{
    // Loads first, since the notifications tell only of later changes. The card calls appear on
    // construction and again when shown, so the tokens are assigned anew and not collected.
    reload();
    auto& center = NotificationCenter::shared();
    modeChanged_ = center.addObserver(Notifications::carModeChanged, [this](const Notification&) { reload(); });
    hostChanged_ = center.addObserver(Notifications::carHostConnectionChanged, [this](const Notification& n) {
        // A notification without a boolean "connected" leaves the last known state in place.
        if (const auto connected = n.userInfo.get<bool>(QStringLiteral("connected")))
            hostConnected.set(*connected);
    });
}

void PassthroughSectionModel::disappear()
{
    modeChanged_.reset();
    hostChanged_.reset();
}

void PassthroughSectionModel::reload()
{
    mode.set(DataPassthrough::current());
    hostConnected.set(CarHostDetector::shared().isCarHostConnected());
}

void PassthroughSectionModel::tap()
{
    const DataPassthroughMode newMode = next(mode.get());
    // Set before sink_ runs, so a reload triggered during that call has the last word; in the
    // other order this line would overwrite it.
    mode.set(newMode);
    sink_(newMode, QStringLiteral("user_control"));
}

} // namespace voltaro
