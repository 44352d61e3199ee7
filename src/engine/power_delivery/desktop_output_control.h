#pragma once

#include "engine/commands/dongle_command.h"
#include "engine/supervision/desktop_output_hold_restore.h"
#include "platform/runtime/date.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

class ControlEngine;

// The laptop dongle's output operations: the charge-limit cut and its confirmation, the buffered
// hold in basic 5 V (with its step-by-step restore), the fail-safe release and the resume. Every
// command goes through the paced queue behind a gate that holds the engine weakly and checks that
// the link, the pause state and the hold it was planned for are still the same.
class DesktopOutputControl {
public:
    static constexpr double kCutConfirmWindow = 5.0;
    static constexpr double kHoldStepTimeout = 5.0;

    static bool isLaptopFailsafeOverdue(ControlEngine& engine);
    static bool isDesktopChargeLimitCutConfirmed(ControlEngine& engine);
    static void markDesktopChargeLimitCutPending(ControlEngine& engine);
    // The charge limit's cut: `command` (the bare output-off, or the off-timer's arming that is the
    // cut) under the cut's gate; a written one is awaited as the cut to confirm.
    static void sendDesktopChargeLimitCut(ControlEngine& engine, const QString& command = QString(dongle::kPIO20),
        std::function<void(const QString&)> written = {});
    static void selectDesktopBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now);
    static void resumeDesktopOutput(
        ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin);
    static void advanceDesktopBufferedHoldRestore(ControlEngine& engine, DesktopBufferedHoldRestore::Evidence evidence);

    static bool isDesktopBasicHoldStillWanted(
        ControlEngine& engine, const std::optional<QUuid>& peripheralID, std::uint64_t generation);
    static bool shouldResumeDesktopOutput(ControlEngine& engine, const std::optional<QUuid>& peripheralID);

private:
    static void sendDesktopBufferedHoldRestoreStep(
        ControlEngine& engine, const std::shared_ptr<DesktopBufferedHoldRestore>& restore);
};

} // namespace voltaro
