/*
 * Offers one log file's sharing as menu actions and carries out two of them, the clipboard copy
 * and the saved copy. The actions run after the call that built the menu has returned, so they
 * hold the path by value. Nothing here blocks for the save dialog: the chosen destination arrives
 * as a signal, and a failed write is reported then.
 */
#include "ui/logs/log_share_menu.h"

#include "ui/kit/accessible_menu.h"
#include "ui/shell/presentation_host.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>

namespace voltaro::LogShareMenu {

QMenu* create(const LogFileInfo& file, LogFileSharing& sharing, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString path = file.url;
    // The sharing object belongs to the screen; the menu never outlives it (it is its child).
    QObject::connect(
        menu->addAction(showInFilesTitle), &QAction::triggered, menu, [&sharing, path] { sharing.showInFiles(path); });
    QPointer<QWidget> owner(parent);
    QObject::connect(menu->addAction(saveCopyTitle), &QAction::triggered, menu, [owner, path] {
        if (owner)
            saveCopy(path, owner);
    });
    QObject::connect(menu->addAction(copyTitle), &QAction::triggered, menu, [path] { copyToClipboard(path); });
    QObject::connect(menu->addAction(openTitle), &QAction::triggered, menu, [&sharing, path] { sharing.open(path); });
    return menu;
}

void popUp(const LogFileInfo& file, LogFileSharing& sharing, QWidget* anchor)
{
    // The anchor becomes the menu's parent, so it must live as long as the menu is up.
    QMenu* menu = create(file, sharing, anchor);
    AccessibleMenu::popUp(menu, anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void copyToClipboard(const QString& path)
{
    // The clipboard takes ownership of this object, so it is not deleted here.
    auto* data = new QMimeData();
    data->setData(QStringLiteral("text/uri-list"), LogFileSharing::uriList(path));
    QApplication::clipboard()->setMimeData(data);
}

void saveCopy(const QString& path, QWidget* parent)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A log at /x/a.log is proposed as a.log in the Documents folder.
    auto* dialog = new QFileDialog(parent, saveCopyTitle, folder + QLatin1Char('/') + QFileInfo(path).fileName());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(QFileInfo(path).fileName());
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QWidget> owner(parent);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [owner, path](const QString& destination) {
        const Result<void> saved = LogFileSharing::saveCopy(path, destination);
        if (saved)
            return;
        const QString title = QStringLiteral("Could Not Save the Copy");
        const QString message = saved.error().message();
        // Without a live owner, or with no host found for it, the error gets a message box of its
        // own.
        if (auto* host = owner ? PresentationHost::of(owner) : nullptr)
            host->alert(title, message, {});
        else {
            auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, owner);
            // Plain text shows the error as it is, with nothing in it read as markup.
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    });
    dialog->open();
}

} // namespace voltaro::LogShareMenu
