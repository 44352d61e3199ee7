#pragma once

#include "platform/runtime/published.h"
#include "ui/kit/palette.h"

#include <QString>
#include <optional>

namespace voltaro {

// Which scheme the application shows: the user's choice ("light", "dark"), or for "system", no
// choice or an unknown text, what the desktop prefers (light when it says nothing).
ColorScheme resolveColorScheme(const std::optional<QString>& preference, std::optional<ColorScheme> desktop);

// The application's light or dark look. The scheme follows the stored preference and the desktop's
// colour-scheme setting; every change is applied to the application palette at once and
// announced through `resolved`.
class Theme {
public:
    static Theme& shared();

    ColorScheme scheme() const { return resolved.get(); }
    bool isDark() const { return scheme() == ColorScheme::dark; }

    void setPreference(std::optional<QString> preference);
    void setDesktopScheme(std::optional<ColorScheme> scheme);
    std::optional<ColorScheme> desktopScheme() const { return desktop_; }

    // Compares first, so that views redraw only on a real change.
    Published<ColorScheme> resolved {ColorScheme::light};

private:
    void update();

    std::optional<QString> preference_;
    std::optional<ColorScheme> desktop_;
    bool applied_ = false;
};

} // namespace voltaro
