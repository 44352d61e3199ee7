#pragma once

#include <functional>

namespace voltaro {

// Runs blocking file work away from the main thread; its result comes back with MainQueue::post.
// Tests pass one that runs the work at once.
using BackgroundRunner = std::function<void(std::function<void()>)>;
BackgroundRunner threadPoolRunner();

} // namespace voltaro
