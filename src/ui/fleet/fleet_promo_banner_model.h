#pragma once

#include <QString>
#include <functional>

namespace voltaro {

// The fleet banner without its widgets: which card it shows, the collapse state it keeps across
// restarts and the dismissal that hides the promotion for good.
class FleetPromoBannerModel {
public:
    enum class Mode { none, promotion, status };
    static inline const QString collapsedKey = QStringLiteral("fleet_status_collapsed");

    explicit FleetPromoBannerModel(bool persistent);

    // Evaluated on every redraw from the shared link state and the stored flags.
    Mode mode() const;
    bool collapsed() const { return collapsed_; }

    void dismiss();
    void toggleCollapsed();
    // A click on the status card: expands a collapsed card, nothing else.
    void cardClicked();

    // The counts row's labels, in order: (visible text, accessible text, kind).
    struct Label {
        QString text;
        QString accessibleText;
        QString kind; // "devices", "charging", "offline", "paused"
        bool operator==(const Label&) const = default;
    };
    static std::vector<Label> countLabels(int total, int charging, int paused, int unavailable);

private:
    bool persistent_;
    bool collapsed_;
    bool dismissedHere_ = false;
};

} // namespace voltaro
