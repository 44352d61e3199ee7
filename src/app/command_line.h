#pragma once

#include "app/app_runner.h"
#include "app/simulation_runner.h"

#include <QString>
#include <QStringList>

namespace voltaro {

// What `voltaro ARGUMENTS` asks for. The options of a run come in any order; `ctl` comes first
// (after --verbose at most), since everything after it is the command it sends.
struct CommandLine {
    enum class Kind {
        help,
        version,
        ctl, // ctlArguments: what follows "ctl"
        simulation, // simulation
        application, // application; arguments for the single-instance hand-over
        invalid, // error: the line to print before the usage
    };
    Kind kind = Kind::application;
    QStringList ctlArguments;
    SimulationRunner::Options simulation;
    AppRunner::Options application;
    // The arguments without --verbose, as handed to a running instance.
    QStringList arguments;
    QString error;

    // `arguments` is the command line after the program name.
    static CommandLine parse(const QStringList& arguments);
};

} // namespace voltaro
