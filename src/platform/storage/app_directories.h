#pragma once

#include <QString>
#include <cstdint>

namespace voltaro {

// Where Voltaro keeps its files, after the XDG base-directory rules: `$XDG_CONFIG_HOME/voltaro`
// (default ~/.config/voltaro) for settings, `$XDG_STATE_HOME/voltaro` for logs and history,
// `$XDG_DATA_HOME/voltaro`, `$XDG_CACHE_HOME/voltaro`. An override root puts all four below one
// folder (tests, and the simulated demo that must not touch a real user's data).
class AppDirectories {
public:
    static QString configDir();
    static QString stateDir();
    static QString dataDir();
    static QString cacheDir();

    // All four become `<root>/config`, `<root>/state`, `<root>/data`, `<root>/cache`; an empty
    // root restores the XDG locations.
    static void setOverrideRoot(const QString& root);
    static QString overrideRoot();
    // Counts the changes of the override root: 0 before the first, then one more for each.
    static std::uint64_t overrideRootGeneration();

    // Creates `path` (and parents) with owner-only permissions when missing; false on failure.
    static bool ensureExists(const QString& path);
    // Makes the four folders owner-only where they exist (an older version made them readable by
    // others): what is in them is then the user's alone, whatever its own permissions.
    static void restrictToOwner();
};

} // namespace voltaro
