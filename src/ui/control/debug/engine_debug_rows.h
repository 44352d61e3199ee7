#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace voltaro {

class ControlEngine;

// The rows of the hidden engine debug panel: the running engine's state and the shared device
// state, as text. Commands are shown with their PIN masked.
namespace EngineDebugRows {

struct Row {
    QString label;
    QString value;
};
struct Section {
    QString title;
    std::vector<Row> rows;
};

// What the rows read besides the engine.
struct Sources {
    std::shared_ptr<ControlEngine> engine; // none: every engine row shows its fallback
    bool hardwareLimiterActive = false;
    bool isPdSupply = false;
    bool bleConnected = false;

    // The application's shared instances now.
    static Sources current();
};

std::vector<Section> sections(const Sources& sources);

} // namespace EngineDebugRows

} // namespace voltaro
