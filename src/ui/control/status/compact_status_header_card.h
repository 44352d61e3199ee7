#pragma once

#include "ui/control/cards/card_surface.h"

#include <utility>

namespace voltaro {

class InfoBadge;

// Who handles the dongle's power now (its own limiter, the app, or nobody while disconnected),
// with the dongle's versions and the energy it reports as injected. Read-only.
class CompactStatusHeaderCard : public CardSurface {
    Q_OBJECT
public:
    // What the hardware limiter screen's model publishes.
    struct Summary {
        QString powerHandledByTitle = QStringLiteral("Disconnected");
        QString powerHandledByMessage = QStringLiteral("Please connect to a Voltaro device.");
        bool isHardwareLimiterActiveSwitch = false;
        QString hwFwVersion; // empty: not given yet, not shown
        QString currentWh;
        bool operator==(const Summary&) const = default;
    };
    // The title's two gradient colours: the limiter state first, then the link.
    static std::pair<QString, QString> titleColors(bool limiterActive, bool linkUp);

    explicit CompactStatusHeaderCard(QWidget* parent = nullptr);
    // The link state is read from the Bluetooth link each time.
    void setSummary(const Summary& summary);
    QString titleText() const;

protected:
    void applyTheme() override;

private:
    Summary summary_;
    bool shown_ = false;
    // The title's gradient as last set: a style sheet set again re-polishes the label.
    QString titleStyle_;
    QLabel* title_;
    QLabel* message_;
    InfoBadge* version_;
    InfoBadge* injected_;
};

} // namespace voltaro
