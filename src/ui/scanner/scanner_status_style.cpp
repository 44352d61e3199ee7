#include "ui/scanner/scanner_status_style.h"

namespace voltaro::ScannerStatusStyle {

const QStringList& scanningWords()
{
    static const QStringList words {QStringLiteral("airwaves"), QStringLiteral("blue teeth"),
        QStringLiteral("multiverse"), QStringLiteral("rabbit hole"), QStringLiteral("stars"), QStringLiteral("galaxy")};
    return words;
}

const QStringList& progressSteps()
{
    static const QStringList steps {QStringLiteral("Scanning"), QStringLiteral("Connecting"),
        QStringLiteral("Verifying"), QStringLiteral("Connected")};
    return steps;
}

Face face(ScannerState state, const QString& statusText, bool hasConnectedIcon)
{
    if (state == ScannerState::connected && hasConnectedIcon)
        return Face::connected;
    if (isBusy(state) || statusText.contains(QLatin1String("Phase")))
        return Face::busy;
    return Face::idle;
}

std::pair<QString, QString> busyColors(ScannerState state, const QString& statusText)
{
    if (statusText.contains(QLatin1String("Phase")))
        return {QStringLiteral("purple"), QStringLiteral("pink")};
    switch (state) {
    case ScannerState::waitingToStart:
        return {QStringLiteral("blue"), QStringLiteral("indigo")};
    case ScannerState::connectingToLast:
        return {QStringLiteral("orange"), QStringLiteral("yellow")};
    case ScannerState::scanning:
        return {QStringLiteral("cyan"), QStringLiteral("teal")};
    case ScannerState::connecting:
    case ScannerState::connected:
        return {QStringLiteral("green"), QStringLiteral("mint")};
    case ScannerState::verifying:
    case ScannerState::testing:
        return {QStringLiteral("purple"), QStringLiteral("pink")};
    case ScannerState::disconnected:
    case ScannerState::failed:
        return {QStringLiteral("red"), QStringLiteral("orange")};
    }
    return {QStringLiteral("blue"), QStringLiteral("indigo")};
}

std::pair<QString, QString> backgroundTints(ScannerState state)
{
    // The same tints as the spinner's, state by state.
    return busyColors(state, QString());
}

bool showsSubtitle(ScannerState state, const QString& subtitle)
{
    return state != ScannerState::waitingToStart && !subtitle.isEmpty();
}

std::optional<int> currentStep(ScannerState state)
{
    switch (state) {
    case ScannerState::scanning:
        return 0;
    case ScannerState::connectingToLast:
    case ScannerState::connecting:
        return 1;
    case ScannerState::verifying:
    case ScannerState::testing:
        return 2;
    case ScannerState::connected:
        return 3;
    case ScannerState::waitingToStart:
    case ScannerState::disconnected:
    case ScannerState::failed:
        break;
    }
    return std::nullopt;
}

StepStatus stepStatus(int index, ScannerState state)
{
    const auto current = currentStep(state);
    if (!current)
        return StepStatus::pending;
    if (index < *current || state == ScannerState::connected)
        return StepStatus::complete;
    if (index == *current)
        return StepStatus::inProgress;
    return StepStatus::pending;
}

StepLook stepLook(StepStatus status)
{
    switch (status) {
    case StepStatus::complete:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"), QStringLiteral("complete")};
    case StepStatus::inProgress:
        return {QStringLiteral("largecircle.fill.circle"), QStringLiteral("accent"), QStringLiteral("in progress")};
    case StepStatus::pending:
        break;
    }
    return {QStringLiteral("circle"), QStringLiteral("secondary"), QStringLiteral("pending")};
}

std::optional<double> identityHue(const QUuid& id)
{
    const QString tail = id.toString(QUuid::WithoutBraces).toUpper().right(3);
    QString hex;
    for (const QChar c : tail)
        if (QStringLiteral("0123456789abcdefABCDEF").contains(c))
            hex.append(c);
    bool ok = false;
    const int n = hex.toInt(&ok, 16);
    if (hex.isEmpty() || !ok)
        return std::nullopt;
    return n / 4095.0;
}

QColor identityColor(const QUuid& id)
{
    const auto hue = identityHue(id);
    if (!hue)
        return QColor(0x8E, 0x8E, 0x93);
    // A hue of 1 is the same red as 0.
    return QColor::fromHsvF(static_cast<float>(*hue >= 1.0 ? 0.0 : *hue), 0.8f, 0.9f, 1.0f);
}

std::pair<QString, QString> haloColors(bool isConfirmed, bool isManuallyConnecting)
{
    if (isConfirmed)
        return {QStringLiteral("green"), QStringLiteral("green")};
    if (isManuallyConnecting)
        return {QStringLiteral("cyan"), QStringLiteral("blue")};
    return {QStringLiteral("blue"), QStringLiteral("cyan")};
}

} // namespace voltaro::ScannerStatusStyle
