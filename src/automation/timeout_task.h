#pragma once

#include "platform/runtime/task.h"

#include <functional>

namespace voltaro {

// Waits for `operation` for at most `timeout` seconds of uptime. Ends with the operation's outcome
// when it finishes first; when the time runs out first, stops the operation (its waits end) and
// ends with the error `onTimeoutError` gives, called then and only then; when the awaiting task is
// cancelled first, stops the operation and ends with ErrorKind::Cancelled. An operation that ends
// at once is never taken for a time-out. A time-out that is not a finite number of seconds at or
// above zero counts as zero.
Task<void> runSimplified(Task<void> operation, double timeout, std::function<Error()> onTimeoutError);

} // namespace voltaro
