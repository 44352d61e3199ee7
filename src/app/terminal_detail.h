#pragma once

namespace voltaro {

// What reaches the terminal besides the status lines and the notices: the toolkit's own
// diagnostics and the log writer's routine lines are detail, shown with --verbose only.
void setTerminalDetailShown(bool shown);

} // namespace voltaro
