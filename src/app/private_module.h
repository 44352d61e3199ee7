#pragma once

#include <QString>

namespace voltaro {

// Loads one of the program's own modules (a library it keeps in a file of its own so that runs
// which never need it never map it) and resolves its entry point, every symbol at once. Looked for
// next to the executable (a build tree), then in the installed private library folder; never in
// the current directory or anywhere the environment names. Loaded once, never unloaded. Null on
// failure, with `error` as "path: the loader's reason".
void* resolvePrivateModule(const char* fileName, const char* entrySymbol, QString& error);

} // namespace voltaro
