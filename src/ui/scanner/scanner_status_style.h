#pragma once

#include "ui/scanner/scanner_state.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <utility>

namespace voltaro {

// What the scanner's status views show for a state, as palette colour names and symbol names, so
// that the choices are checked without drawing. Widget-free.
namespace ScannerStatusStyle {

// The words after "Scanning the ", in turn.
const QStringList& scanningWords();
// "Scanning", "Connecting", "Verifying", "Connected".
const QStringList& progressSteps();

// Below 700 pixels of screen height the status section takes its smaller sizes.
inline bool isShortScreen(double screenHeight)
{
    return screenHeight < 700;
}

enum class Face { connected, busy, idle };
Face face(ScannerState state, const QString& statusText, bool hasConnectedIcon);
// The spinner's two colours (a "Phase" text wins over the state).
std::pair<QString, QString> busyColors(ScannerState state, const QString& statusText);
// The backdrop's two tints.
std::pair<QString, QString> backgroundTints(ScannerState state);
// The subtitle shows outside the idle state when it is not empty.
bool showsSubtitle(ScannerState state, const QString& subtitle);

// The step row: none while waiting, disconnected or failed.
std::optional<int> currentStep(ScannerState state);
enum class StepStatus { complete, inProgress, pending };
StepStatus stepStatus(int index, ScannerState state);
struct StepLook {
    QString symbol;
    QString color; // a palette name, "accent" for the accent colour
    QString spoken;
};
StepLook stepLook(StepStatus status);

// The dot of a discovered dongle's card: hue from the identifier's last three hex digits, or none
// (grey) when they hold no hex digit.
std::optional<double> identityHue(const QUuid& id);
QColor identityColor(const QUuid& id);
// The card's halo colours and whether it shows.
std::pair<QString, QString> haloColors(bool isConfirmed, bool isManuallyConnecting);
inline bool haloShown(bool isTesting, bool isConfirmed, bool isManuallyConnecting)
{
    return isTesting || isConfirmed || isManuallyConnecting;
}
enum class CardBorder { confirmed, testing, plain };
inline CardBorder cardBorder(bool isConfirmed, bool isTesting)
{
    return isConfirmed ? CardBorder::confirmed : isTesting ? CardBorder::testing : CardBorder::plain;
}

} // namespace ScannerStatusStyle

} // namespace voltaro
