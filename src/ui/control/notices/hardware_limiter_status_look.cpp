/*
 * Turns one flag into the complete set of texts, symbols and colour names for the status card, and
 * decides whether an extra line adds anything to the title.
 */
#include "ui/control/notices/hardware_limiter_status_look.h"

namespace voltaro {

HardwareLimiterStatusLook HardwareLimiterStatusLook::forLimiter(bool hardwareLimiterActive)
{
    if (hardwareLimiterActive)
        return {QStringLiteral("orange"), QStringLiteral("cpu.fill"), QStringLiteral("Hardware Limiter Active"),
            QStringLiteral("Device managing charging autonomously \u2022 App control disabled"), QStringLiteral("HW"),
            true,
            {QStringLiteral("\u2022 Physical device controls charging logic"),
                QStringLiteral("\u2022 Operates independently of this app"),
                QStringLiteral("\u2022 Pre-configured power thresholds active"),
                QStringLiteral("\u2022 To restore app control, adjust any setting")}};
    // The values are matched to the struct's fields by position, so reordering the fields means
    // reordering both lists.
    return {QStringLiteral("purple"), QStringLiteral("app.badge.checkmark.fill"),
        QStringLiteral("Software Control Active"),
        QStringLiteral("App managing charging automatically \u2022 Hardware limiter ready"), QStringLiteral("SW"),
        false, {}};
}

// The match is case-sensitive and accepts the title anywhere: "Hardware Limiter Active since noon"
// is hidden under that title.
bool HardwareLimiterStatusLook::showsExtraText(const QString& text, const QString& title)
{
    return !text.isEmpty() && !text.contains(title);
}

} // namespace voltaro
