#include "app/private_module.h"

#include <QFile>
#include <QStringList>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace voltaro {

void* resolvePrivateModule(const char* fileName, const char* entrySymbol, QString& error, ModuleSymbols symbols)
{
    QStringList paths;
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    // The installed folder is relative to the executable's unless it was configured absolute.
    const std::filesystem::path installed(VOLTARO_PRIVATE_LIBRARY_DIR);
    if (!failed)
        paths << QString::fromStdString((self.parent_path() / fileName).string());
    if (installed.is_absolute())
        paths << QString::fromStdString((installed / fileName).string());
    else if (!failed)
        paths << QString::fromStdString((self.parent_path() / installed / fileName).lexically_normal().string());
    if (paths.isEmpty()) {
        error = QStringLiteral("%1: the executable's folder is unknown (%2)")
                    .arg(QLatin1String(fileName), QString::fromStdString(failed.message()));
        return nullptr;
    }
    // The first that exists; the installed one (and its "not found") when none does.
    QString path = paths.last();
    for (const QString& candidate : paths) {
        if (QFile::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    const auto failure = [&] {
        // The loader names the file itself most of the time; once is enough.
        QString reason = QString::fromLocal8Bit(::dlerror());
        if (reason.startsWith(path + QLatin1String(": ")))
            reason.remove(0, path.size() + 2);
        error = QStringLiteral("%1: %2").arg(path, reason);
        return nullptr;
    };
    const int scope = symbols == ModuleSymbols::shared ? RTLD_GLOBAL : RTLD_LOCAL;
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | scope);
    if (!handle)
        return failure();
    void* entry = ::dlsym(handle, entrySymbol);
    if (!entry)
        return failure();
    return entry;
}

} // namespace voltaro
