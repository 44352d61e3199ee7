#pragma once

#include <QString>

namespace voltaro {

// Whom a loaded module's own symbols serve: itself only, or also the modules loaded after it (the
// window code's, which the web view's module builds on).
enum class ModuleSymbols { own, shared };

// Loads one of the program's own modules (a library it keeps in a file of its own so that runs
// which never need it never map it) and resolves its entry point, every symbol at once. Looked for
// next to the executable (a build tree), then in the installed private library folder; never in
// the current directory or anywhere the environment names. Loaded once, never unloaded. Null on
// failure, with `error` as "path: the loader's reason".
void* resolvePrivateModule(
    const char* fileName, const char* entrySymbol, QString& error, ModuleSymbols symbols = ModuleSymbols::own);

// The table of entry points a module's entry symbol returns, once loaded: `cache` holds it for the
// next call (a program that links the module's code in sets it beforehand). A module whose table
// has another `version` is refused. Null on failure, with `error` beginning "cannot load the
// `what` module".
template <class Table>
const Table* loadModuleTable(const Table*& cache, const char* fileName, const char* entrySymbol, int version,
    const char* what, QString& error, ModuleSymbols symbols = ModuleSymbols::own)
{
    if (cache)
        return cache;
    using Entry = const Table* (*)();
    auto entry = reinterpret_cast<Entry>(resolvePrivateModule(fileName, entrySymbol, error, symbols));
    if (!entry) {
        error = QStringLiteral("cannot load the %1 module %2").arg(QLatin1String(what), error);
        return nullptr;
    }
    const Table* table = entry();
    if (!table || table->version != version) {
        error = QStringLiteral("cannot load the %1 module %2: it was built for another version of Voltaro")
                    .arg(QLatin1String(what), QLatin1String(fileName));
        return nullptr;
    }
    cache = table;
    return table;
}

} // namespace voltaro
