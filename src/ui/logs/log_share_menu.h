#pragma once

#include "ui/logs/log_file_info.h"
#include "ui/logs/log_file_sharing.h"

class QMenu;
class QWidget;

namespace voltaro {

// The share menu of one log file, as the list's rows and the viewer offer it: "Show in Files",
// "Save a Copy…", "Copy" (the file itself on the clipboard) and "Open".
namespace LogShareMenu {

inline const QString showInFilesTitle = QStringLiteral("Show in Files");
inline const QString saveCopyTitle = QStringLiteral("Save a Copy…");
inline const QString copyTitle = QStringLiteral("Copy");
inline const QString openTitle = QStringLiteral("Open");

// A menu whose actions share `file` through `sharing`; owned by `parent`, deleted when it closes.
QMenu* create(const LogFileInfo& file, LogFileSharing& sharing, QWidget* parent);
// Pops the menu up under `anchor`.
void popUp(const LogFileInfo& file, LogFileSharing& sharing, QWidget* anchor);
// The file as a URI list on the clipboard, as file managers paste it.
void copyToClipboard(const QString& path);
// Asks where to put a copy (a window-modal file dialog over `parent`), then writes it there.
void saveCopy(const QString& path, QWidget* parent);

} // namespace LogShareMenu

} // namespace voltaro
