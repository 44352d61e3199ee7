#include "history/charge_event.h"

namespace voltaro {

QString chargeEventKindName(ChargeEventKind kind)
{
    return kind == ChargeEventKind::chargingStarted ? QStringLiteral("chargingStarted")
                                                    : QStringLiteral("chargingStopped");
}

std::optional<ChargeEventKind> chargeEventKindFromName(const QString& name)
{
    if (name == QLatin1String("chargingStarted"))
        return ChargeEventKind::chargingStarted;
    if (name == QLatin1String("chargingStopped"))
        return ChargeEventKind::chargingStopped;
    return std::nullopt;
}

json::Json ChargeEvent::toJson() const
{
    return json::Writer()
        .put("date", date)
        .put("kind", chargeEventKindName(kind))
        .put("batteryLevel", batteryLevel)
        .put("target", target)
        .put("lowPower", lowPower)
        .putOptional("session", session)
        .take();
}

ChargeEvent ChargeEvent::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    ChargeEvent e;
    e.date = r.required<Date>("date");
    const auto kind = chargeEventKindFromName(r.required<QString>("kind"));
    if (!kind)
        throw json::DecodeError("kind", "unknown event kind");
    e.kind = *kind;
    e.batteryLevel = r.required<std::int64_t>("batteryLevel");
    e.target = r.required<std::int64_t>("target");
    e.lowPower = r.required<bool>("lowPower");
    e.session = r.optional<ChargeSessionStats>("session");
    return e;
}

} // namespace voltaro
