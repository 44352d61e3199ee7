#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace voltaro {

class UserDefaults;

// The one-time introduction of the fleet service over the main window.
namespace FleetIntroSplash {

inline const QString shownKey = QStringLiteral("fleet_intro_shown");
inline const QString promoDismissedKey = QStringLiteral("fleet_promo_dismissed");

struct FeatureRow {
    QString symbol;
    QString text;
};

// When the main window comes up: the promotion is due (no fleet link stored, the promotion not
// dismissed) and the introduction was never answered.
bool shouldShow(bool fleetLinkStored, const UserDefaults& defaults);
std::vector<FeatureRow> featureRows();
// "Get Started" and "Maybe Later": the answer is stored before the presenter acts on it.
void getStarted(UserDefaults& defaults, const std::function<void()>& onGetStarted);
void maybeLater(UserDefaults& defaults, const std::function<void()>& onDismiss);

} // namespace FleetIntroSplash

} // namespace voltaro
