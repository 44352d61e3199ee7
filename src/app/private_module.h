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

// One of the program's own modules and the table of entry points its entry symbol returns: loaded
// on first use and kept (a program that links the module's code in provides the table instead). A
// module whose table has another `version` is refused.
template <class Table> class PrivateModule {
public:
    constexpr PrivateModule(const char* fileName, const char* entrySymbol, int version, const char* what,
        ModuleSymbols symbols = ModuleSymbols::own)
        : fileName_(fileName)
        , entrySymbol_(entrySymbol)
        , version_(version)
        , what_(what)
        , symbols_(symbols)
    {
    }

    // The table; null on failure, with `error` beginning "cannot load the `what` module".
    const Table* load(QString& error)
    {
        if (table_)
            return table_;
        using Entry = const Table* (*)();
        auto entry = reinterpret_cast<Entry>(resolvePrivateModule(fileName_, entrySymbol_, error, symbols_));
        if (!entry) {
            error = QStringLiteral("cannot load the %1 module %2").arg(QLatin1String(what_), error);
            return nullptr;
        }
        const Table* table = entry();
        if (!table || table->version != version_) {
            error = QStringLiteral("cannot load the %1 module %2: it was built for another version of Voltaro")
                        .arg(QLatin1String(what_), QLatin1String(fileName_));
            return nullptr;
        }
        table_ = table;
        return table;
    }

    // For programs that link the module's code in.
    void provide(const Table* table) { table_ = table; }
    // The table when it is loaded or provided; null otherwise.
    const Table* loaded() const { return table_; }

private:
    const char* fileName_;
    const char* entrySymbol_;
    int version_;
    const char* what_;
    ModuleSymbols symbols_;
    const Table* table_ = nullptr;
};

} // namespace voltaro
