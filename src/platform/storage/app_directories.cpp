/*
 * Resolves the four folder paths anew on each call, from the override root if one is set and
 * otherwise from the environment, with a fallback below the home folder. Resolving creates
 * nothing; ensureExists() does that, and restrictToOwner() tightens folders already there. A mutex
 * guards the root, while an atomic counter lets callers notice a change without locking.
 */
#include "platform/storage/app_directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <mutex>

namespace voltaro {

namespace {

std::mutex g_mutex;
QString g_root;
std::atomic<std::uint64_t> g_rootGeneration {0};

QString xdg(const char* variable, const char* fallbackBelowHome, const char* overrideName)
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_root.isEmpty())
            return g_root + QLatin1Char('/') + QLatin1String(overrideName);
    }
    // With XDG_STATE_HOME unset, or relative such as "state", the result is
    // ~/.local/state/voltaro.
    QString base = qEnvironmentVariable(variable);
    // The base-directory rules ignore relative paths.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
    return base + QStringLiteral("/voltaro");
}

} // namespace

QString AppDirectories::configDir()
{
    return xdg("XDG_CONFIG_HOME", ".config", "config");
}
QString AppDirectories::stateDir()
{
    return xdg("XDG_STATE_HOME", ".local/state", "state");
}
QString AppDirectories::dataDir()
{
    return xdg("XDG_DATA_HOME", ".local/share", "data");
}
QString AppDirectories::cacheDir()
{
    return xdg("XDG_CACHE_HOME", ".cache", "cache");
}

void AppDirectories::setOverrideRoot(const QString& root)
{
    std::lock_guard lock(g_mutex);
    g_root = root;
    // Raised after the root is stored, so a caller that sees the new count reads that root or a
    // later one.
    g_rootGeneration.fetch_add(1, std::memory_order_release);
}

std::uint64_t AppDirectories::overrideRootGeneration()
{
    return g_rootGeneration.load(std::memory_order_acquire);
}

QString AppDirectories::overrideRoot()
{
    std::lock_guard lock(g_mutex);
    return g_root;
}

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
} // namespace

bool AppDirectories::ensureExists(const QString& path)
{
    QDir dir(path);
    // A folder that already exists keeps its permissions here.
    if (dir.exists())
        return true;
    if (!QDir().mkpath(path))
        return false;
    QFile::setPermissions(path, kOwnerOnly);
    return true;
}

void AppDirectories::restrictToOwner()
{
    for (const QString& path : {configDir(), stateDir(), dataDir(), cacheDir()})
        if (QFileInfo(path).isDir())
            QFile::setPermissions(path, kOwnerOnly);
}

} // namespace voltaro
