#pragma once

namespace voltaro {

class ControlEngine;

// The engine's owner, told when the engine stops. Held weakly by the engine.
class ControlEngineDelegate {
public:
    virtual ~ControlEngineDelegate() = default;
    virtual void controlEngineDidStop(ControlEngine& engine) = 0;
};

} // namespace voltaro
