/*
 * Walks a restore forward one dongle report at a time: confirm checks the report against the
 * current step, advances it and returns the step to write next, whose text command supplies.
 * Nothing here writes to the dongle or sets sent to true; that has to happen outside once a step
 * is written, and until then confirm ignores every report.
 */
#include "engine/supervision/desktop_output_hold_restore.h"

#include "engine/commands/dongle_command.h"

namespace voltaro {

DesktopBufferedHoldRestore::Outcome DesktopBufferedHoldRestore::confirm(Evidence evidence)
{
    if (!sent)
        return Outcome::ignored();
    switch (step) {
    case Step::selectBasic:
        if (evidence != Evidence::basicSelected)
            break;
        step = Step::openOutput;
        sent = false;
        return Outcome::send(Step::openOutput);
    case Step::openOutput:
        if (evidence != Evidence::outputOpened)
            break;
        step = Step::reselectBasic;
        // basicSelected answers both the first and the third step. Without this reset, a repeated
        // report of the first selection would finish the restore before the reselection was
        // written.
        sent = false;
        return Outcome::send(Step::reselectBasic);
    case Step::reselectBasic:
        // Finishing changes neither step nor sent, so the same report again returns finished
        // again.
        if (evidence == Evidence::basicSelected)
            return Outcome::finished();
        break;
    case Step::closeOutput:
        if (evidence == Evidence::outputClosed)
            return Outcome::finished();
        break;
    }
    return Outcome::ignored();
}

QString DesktopBufferedHoldRestore::command(Step step)
{
    switch (step) {
    case Step::selectBasic:
    case Step::reselectBasic:
        return dongle::kPDMO1;
    case Step::openOutput:
        return dongle::kPIO21;
    case Step::closeOutput:
        return dongle::kPIO20;
    }
    return {};
}

QString holdRestoreStepName(DesktopBufferedHoldRestore::Step step)
{
    using S = DesktopBufferedHoldRestore::Step;
    switch (step) {
    case S::selectBasic:
        return QStringLiteral("selectBasic");
    case S::openOutput:
        return QStringLiteral("openOutput");
    case S::reselectBasic:
        return QStringLiteral("reselectBasic");
    case S::closeOutput:
        return QStringLiteral("closeOutput");
    }
    return {};
}

} // namespace voltaro
