#pragma once

#include "platform/runtime/app_context.h"
#include "platform/runtime/virtual_runtime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

// What every fuzz target shares: the process set up once as the test main sets it up (C locale, a
// pinned time zone, a Qt core application, a logger that writes nowhere), and for each input a
// fresh world (virtual time, an empty AppContext, empty XDG folders, in memory under /dev/shm where
// the machine has it), so that one input cannot leave state behind for the next. The targets call
// the program's own code on their input; the replay driver (fuzz_replay_main.cpp) and libFuzzer
// call the same LLVMFuzzerTestOneInput.

namespace voltaro::fuzz {

// Sets the process up on first use; cheap afterwards.
void setUpProcess();

// One input's world, torn down in reverse order when it goes.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    VirtualRuntime& runtime() { return runtime_; }
    AppContext& context() { return context_.context(); }
    // The folder that stands in for the XDG folders of this input.
    QString root() const { return dir_.path(); }
    // Runs due work for `seconds` of virtual time.
    void advance(double seconds) { runtime_.advance(seconds); }

private:
    // Installs the runtime and the folders for as long as it lives: the context goes first.
    struct Installed {
        Installed(VirtualRuntime& runtime, const QString& root);
        ~Installed();
        Runtime* previous;
    };
    bool processSetUp_ = (setUpProcess(), true); // before the folder: it says where folders go
    QTemporaryDir dir_;
    VirtualRuntime runtime_;
    Installed installed_;
    ScopedAppContext context_;
};

QByteArray bytes(const std::uint8_t* data, std::size_t size);
// The input split at a separator byte (empty parts kept).
QList<QByteArray> split(const QByteArray& input, char separator);
// Writes `contents` to `path` (folders made); false when it could not.
bool writeFile(const QString& path, const QByteArray& contents);

} // namespace voltaro::fuzz
