// The log screens' widgets, offscreen: keyboard, focus, what shows and what the buttons do.
#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "support/virtual_time.h"
#include "ui/kit/accessible_menu.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/unified_button.h"
#include "ui/logs/log_file_viewer.h"
#include "ui/logs/log_files_view.h"
#include "ui/logs/log_share_menu.h"
#include "ui/shell/presentation_host.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

BackgroundRunner atOnce()
{
    return [](std::function<void()> work) { work(); };
}

class LogsViewsTest : public VirtualTimeTest {
protected:
    LogsViewsTest()
    {
        VoltaroLogger::resetForTesting(true);
        // Records the request in place of opening a file manager and reports success at once, so
        // no test waits for the desktop.
        services.showItems = [this](const QList<QUrl>& items, std::function<void(bool)> done) {
            shown = items;
            done(true);
        };
        services.openUrl = [this](const QUrl& url) { opened.push_back(url); };
    }
    ~LogsViewsTest() override
    {
        VoltaroLogger::flush();
        VoltaroLogger::resetForTesting();
    }
    // Truncates, so writing the same name again replaces the file. The viewer tests use that both
    // to append, with a longer text that starts the same, and to rewrite, with a text that starts
    // differently.
    QString make(const QString& name, const QByteArray& bytes)
    {
        const QString path = VoltaroLogger::logDirectory() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // A screen inside a window's presentation host, shown, its list read.
    LogsView* openLogs()
    {
        KeyboardActions::install(); // as the program runs: Return presses the focused button
        auto* view = new LogsView(services, std::make_unique<LogFilesModel>(atOnce()));
        host = std::make_unique<PresentationHost>(new QWidget());
        host->resize(700, 800);
        host->show();
        host->pushCover(view, "Logs");
        settle();
        return view;
    }
    // Qt events and the virtual clock's queue can feed each other: a click may queue work whose
    // result posts a repaint. Several rounds let such chains end. A delay still needs advance().
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            runPending();
        }
    }
    // The open alert's button titled `title`.
    void answerAlert(const QString& title)
    {
        auto* box = host->window()->findChild<QMessageBox*>();
        // ASSERT leaves only this helper; the calling test runs on with its own checks.
        ASSERT_NE(box, nullptr) << "no alert";
        for (QAbstractButton* b : box->buttons())
            if (b->text() == title) {
                b->click();
                // The click may destroy the box and its buttons, so the loop must not go on after
                // it.
                settle();
                return;
            }
        FAIL() << "no button " << title.toStdString();
    }
    // Escape answers the open alert as its cancel button would.
    void escapeAlert()
    {
        auto* box = host->window()->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr) << "no alert";
        QTest::keyClick(box, Qt::Key_Escape);
        settle();
        // findChild also finds hidden widgets, so the box has to be destroyed or taken out of the
        // window, not just hidden.
        EXPECT_EQ(host->window()->findChild<QMessageBox*>(), nullptr) << "the alert stays open";
    }
    QMenu* openMenu(QWidget* shareButton, bool byReturn = false)
    {
        if (byReturn) {
            shareButton->setFocus();
            QTest::keyClick(shareButton, Qt::Key_Return);
        } else {
            QTest::mouseClick(shareButton, Qt::LeftButton);
        }
        settle();
        // The active popup is preferred; without one, a menu found in the button's window is
        // taken. The result can be null, so callers check it before use.
        return QApplication::activePopupWidget() ? qobject_cast<QMenu*>(QApplication::activePopupWidget())
                                                 : shareButton->window()->findChild<QMenu*>();
    }
    QAction* action(QMenu* menu, const QString& title)
    {
        for (QAction* a : menu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }

    // Members are destroyed in reverse order: the host and its widgets go first, while the
    // services and the lists their callbacks write to still exist.
    LogSharingServices services;
    QList<QUrl> shown;
    std::vector<QUrl> opened;
    std::unique_ptr<PresentationHost> host;
};

TEST_F(LogsViewsTest, RowsOpenTheViewerAndDeleteOnlyAfterConfirmation)
{
    const QString older = make("voltaro_2026-03-09_08-05-00.log", "older\n");
    make("voltaro_2026-03-10_10-00-05.log", "newer\n");
    LogsView* view = openLogs();
    ASSERT_EQ(view->currentContent(), view->listPage());
    // Fetched again after steps that may rebuild the list, since the old pointers could then name
    // deleted rows.
    auto rows = view->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->detailText().count(" • "), 2) << "date, size and session time";

    // The keyboard walks the rows and opens one.
    rows[0]->setFocus();
    QTest::keyClick(rows[0], Qt::Key_Down);
    ASSERT_TRUE(rows[1]->hasFocus());
    QTest::keyClick(rows[1], Qt::Key_Return);
    settle();
    // The log list is the first cover and the viewer the second; a depth of 1 further down means
    // that no viewer opened.
    ASSERT_EQ(host->coverDepth(), 2);
    auto* viewer = host->findChild<LogFileViewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->model().logFile().url, rows[1]->logFile().url);
    // Row 1 is the older file, as the newest comes first.
    EXPECT_EQ(viewer->textView()->shownText(), "older\n");
    host->popCover();
    settle();

    // Delete asks; Cancel or Escape keeps the file and its row, "Delete" removes both.
    rows = view->rows();
    QTest::keyClick(rows[1], Qt::Key_Delete);
    answerAlert("Cancel");
    EXPECT_EQ(view->rows().size(), 2u);
    EXPECT_TRUE(QFile::exists(older));
    QTest::keyClick(view->rows()[1], Qt::Key_Delete);
    escapeAlert();
    EXPECT_EQ(view->rows().size(), 2u);
    EXPECT_TRUE(QFile::exists(older));
    // Return on the row's Delete presses it, as Space does: it asks, and opens no viewer.
    QApplication::setActiveWindow(host->window()); // back from the alert, as a window manager does
    view->rows()[1]->deleteButton()->setFocus();
    ASSERT_TRUE(view->rows()[1]->deleteButton()->hasFocus());
    QTest::keyClick(view->rows()[1]->deleteButton(), Qt::Key_Return);
    settle();
    EXPECT_EQ(host->coverDepth(), 1) << "Return on Delete opened the row";
    answerAlert("Cancel");
    EXPECT_EQ(view->rows().size(), 2u);
    QTest::mouseClick(view->rows()[1]->deleteButton(), Qt::LeftButton);
    answerAlert("Delete");
    // The row goes at once but the file is removed by the logger's writer; without the flush the
    // check below could still find it.
    VoltaroLogger::flush();
    EXPECT_EQ(view->rows().size(), 1u);
    EXPECT_FALSE(QFile::exists(older));

    // Delete All, confirmed: the empty state.
    QTest::mouseClick(view->deleteAllButton(), Qt::LeftButton);
    answerAlert("Delete All");
    ASSERT_EQ(view->currentContent(), view->emptyPage());
    EXPECT_TRUE(view->emptyPage()->findChild<QLabel*>() != nullptr);
    bool saysNoFiles = false;
    for (auto* l : view->emptyPage()->findChildren<QLabel*>())
        saysNoFiles = saysNoFiles || l->text() == "No Log Files";
    EXPECT_TRUE(saysNoFiles);
}

TEST_F(LogsViewsTest, TheShareMenuSharesTheFileItself)
{
    const QString path = make("voltaro_2026-03-10_10-00-05.log", "text\n");
    LogsView* view = openLogs();
    ASSERT_EQ(view->rows().size(), 1u);
    // Return on Share opens its menu, as a click does, and not the row's viewer.
    QMenu* menu = openMenu(view->rows()[0]->shareButton(), true);
    EXPECT_EQ(host->coverDepth(), 1) << "Return on Share opened the row";
    ASSERT_NE(menu, nullptr);
    // Closed and settled first, so that the click has to open the menu again by itself.
    menu->close();
    settle();
    menu = openMenu(view->rows()[0]->shareButton());
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList {"Show in Files", "Save a Copy…", "Copy", "Open"}));

    // trigger() runs the action without a click in the menu, so one open menu serves all three
    // actions.
    action(menu, "Show in Files")->trigger();
    EXPECT_EQ(shown, QList<QUrl> {QUrl::fromLocalFile(path)});
    action(menu, "Open")->trigger();
    EXPECT_EQ(opened, std::vector<QUrl> {QUrl::fromLocalFile(path)});
    action(menu, "Copy")->trigger();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // The uri-list format ends each line with CRLF, and toEncoded() gives the percent-encoded
    // bytes expected on the clipboard.
    EXPECT_EQ(copied->data("text/uri-list"), QUrl::fromLocalFile(path).toEncoded() + "\r\n");
    menu->close();
}

// Each menu of the log screens is reached by a reader walking the window: while open it is the
// last child of the control that opened it (by the reader's own press on Share, or the row's
// context menu), named, with its items heard as menu items.
TEST_F(LogsViewsTest, EveryMenuIsHeardUnderTheControlThatOpensIt)
{
    make("voltaro_2026-03-10_10-00-05.log", "text\n");
    LogsView* view = openLogs();
    ASSERT_EQ(view->rows().size(), 1u);
    LogFileRow* row = view->rows()[0];
    const QStringList shareItems {"Show in Files", "Save a Copy…", "Copy", "Open"};
    // Presses through the accessibility interface, as a screen reader does, with no mouse or key
    // event. If the ASSERT fails, only the lambda ends and the loop below then reports the missing
    // menu.
    const auto readersPress = [](QWidget* control) {
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(heard && heard->actionInterface());
        heard->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    // Order matters: the viewer's entry comes last because it covers the list and stays open,
    // while the first two work on the row's own screen.
    const struct {
        const char* name;
        std::function<QWidget*()> open; // the control the menu opens from
        QString title;
        QStringList items;
    } menus[] = {
        {"a row's Share",
            [&] {
                readersPress(row->shareButton());
                return row->shareButton();
            },
            "Share", shareItems},
        {"a row's context menu",
            [&] {
                // The request carries its point in the row's own and in screen coordinates.
                // sendEvent() delivers it before returning, so an event on the stack is enough.
                QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10), row->mapToGlobal(QPoint(10, 10)));
                QApplication::sendEvent(row, &event);
                return row;
            },
            row->logFile().displayName(), {"Open", "Share…", "", "Delete…"}},
        {"the viewer's Share",
            [&]() -> QWidget* {
                // Keyboard focus needs an active window, and the menus closed before may have
                // changed which one that is.
                QApplication::setActiveWindow(host->window());
                row->setFocus();
                QTest::keyClick(row, Qt::Key_Return);
                settle();
                auto* viewer = host->findChild<LogFileViewer*>();
                // ASSERT cannot be used in a lambda that returns a value, so null goes back and
                // the loop's check of the control reports it.
                if (!viewer)
                    return nullptr;
                readersPress(viewer->shareButton());
                return viewer->shareButton();
            },
            "Share", shareItems},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.name);
        QWidget* control = m.open();
        settle();
        ASSERT_TRUE(control);
        // Direct children only: a menu parented to the window would look the same on screen but be
        // heard in the wrong place.
        auto* open = control->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(open && open->isVisible()) << "no menu";
        // Down from the window, as a reader walks it.
        QAccessibleInterface* menu = nullptr;
        // Goes depth first and stops at the first popup menu: the test of `menu` ends the loop at
        // each level once one is found. It is a std::function because the walk calls itself.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            for (int i = 0; i < node->childCount() && !menu; ++i)
                if (QAccessibleInterface* child = node->child(i)) {
                    if (child->role() == QAccessible::PopupMenu)
                        menu = child;
                    else
                        walk(child);
                }
        };
        walk(QAccessible::queryAccessibleInterface(host->window()));
        ASSERT_TRUE(menu) << "the menu is not in the window's tree";
        EXPECT_EQ(menu->object(), open);
        QAccessibleInterface* opener = QAccessible::queryAccessibleInterface(control);
        EXPECT_EQ(opener->child(opener->childCount() - 1), menu) << "not under its control";
        // The reverse lookup has to agree with child(), or a reader moving from the menu to its
        // neighbours would lose its place.
        EXPECT_EQ(opener->indexOfChild(menu), opener->childCount() - 1);
        EXPECT_EQ(menu->text(QAccessible::Name).toStdString(), m.title.toStdString());
        QStringList items;
        for (int i = 0; i < menu->childCount(); ++i) {
            QAccessibleInterface* item = menu->child(i);
            EXPECT_TRUE(item->role() == QAccessible::MenuItem || item->role() == QAccessible::Separator);
            // A separator has no name and adds an empty string, which is the "" in the context
            // menu's expected items.
            items << item->text(QAccessible::Name);
        }
        EXPECT_EQ(items, m.items);
        open->close();
        settle();
        EXPECT_EQ(opener->childCount(), QAccessible::queryAccessibleInterface(control)->childCount());
        EXPECT_EQ(AccessibleMenu::count(control), 0) << "a closed menu is still heard";
    }
}

class ViewerWidgetTest : public LogsViewsTest {
protected:
    // Opens the viewer as a window of its own, with no host and so no cover to go back to. The
    // file must exist before the call, since the optional from LogFileInfo::make is dereferenced
    // straight away.
    std::unique_ptr<LogFileViewer> open(const QString& path)
    {
        auto viewer = std::make_unique<LogFileViewer>(*LogFileInfo::make(path, Clock::now()), services, atOnce());
        viewer->resize(600, 300);
        viewer->show();
        settle();
        return viewer;
    }
    static QByteArray lines(int from, int to)
    {
        QByteArray text;
        for (int i = from; i < to; ++i)
            text += "line " + QByteArray::number(i) + "\n";
        return text;
    }
};

TEST_F(ViewerWidgetTest, FindsWithCtrlFAndEscapeClosesTheFindBarFirst)
{
    const QString path = make("voltaro_2026-03-10_10-00-05.log", lines(0, 200));
    host = std::make_unique<PresentationHost>(new QWidget());
    host->resize(600, 400);
    host->show();
    QApplication::setActiveWindow(host.get()); // the viewer's Ctrl+F is a window shortcut
    auto* viewer = new LogFileViewer(*LogFileInfo::make(path, Clock::now()), services, atOnce());
    host->pushCover(viewer, QString());
    settle();
    ASSERT_EQ(viewer->currentBody(), viewer->textView());
    viewer->textView()->setFocus();

    QTest::keyClick(viewer->textView(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(viewer->findBar()->isVisible());
    ASSERT_TRUE(viewer->findField()->hasFocus());
    QTest::keyClicks(viewer->findField(), "line 17");
    QTest::keyClick(viewer->findField(), Qt::Key_Return);
    EXPECT_EQ(viewer->textView()->textCursor().selectedText(), "line 17");
    QTest::keyClick(viewer->findField(), Qt::Key_Return); // the next one: "line 170"
    EXPECT_GT(viewer->textView()->textCursor().blockNumber(), 100);
    QTest::keyClick(viewer->findField(), Qt::Key_Return, Qt::ShiftModifier); // back to "line 17"
    EXPECT_EQ(viewer->textView()->textCursor().blockNumber(), 17);
    viewer->findField()->setText("nowhere");
    QTest::keyClick(viewer->findField(), Qt::Key_Return);
    EXPECT_EQ(viewer->findStatus()->text(), "Not found");

    // Ctrl+C copies the selection.
    viewer->findField()->setText("line 42");
    QTest::keyClick(viewer->findField(), Qt::Key_Return);
    QTest::keyClick(viewer->findField(), Qt::Key_Escape);
    EXPECT_FALSE(viewer->findBar()->isVisible());
    ASSERT_EQ(host->coverDepth(), 1) << "Escape closed the screen, not the find bar";
    ASSERT_TRUE(viewer->textView()->hasFocus());
    QTest::keyClick(viewer->textView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "line 42");
    // The next Escape goes back, as the cover's back button does.
    QTest::keyClick(viewer->textView(), Qt::Key_Escape);
    EXPECT_EQ(host->coverDepth(), 0);
}

TEST_F(ViewerWidgetTest, NewTextKeepsTheReadersPlaceOnceAutoScrollIsOff)
{
    const QString path = make("voltaro_2026-03-10_10-00-05.log", lines(0, 300));
    auto viewer = open(path);
    LogTextView* text = viewer->textView();
    // The first jump to the end waits for this delay, which passes only when virtual time is
    // advanced.
    advance(LogFileViewerModel::firstScrollDelay);
    settle();
    EXPECT_TRUE(text->isAtEnd()) << "the viewer follows the end";
    EXPECT_FALSE(viewer->autoScrollButton()->isVisible());

    // The user scrolls up: following stops and the "Auto-scroll" button shows.
    QTest::keyClick(text, Qt::Key_PageUp);
    QTest::keyClick(text, Qt::Key_PageUp);
    settle();
    ASSERT_FALSE(viewer->model().state->autoScrollToEnd);
    EXPECT_TRUE(viewer->autoScrollButton()->isVisible());
    const int place = text->verticalScrollBar()->value();
    // Replacing the whole text would drop this selection, so it shows whether the new lines were
    // really appended.
    text->selectAll();

    // Appended lines and a rewritten file both leave the view where the reader is.
    make("voltaro_2026-03-10_10-00-05.log", lines(0, 400));
    // The viewer reads the file again on a timer; moving the clock by one interval makes that read
    // due.
    advance(LogFileViewerModel::refreshInterval);
    settle();
    EXPECT_EQ(text->verticalScrollBar()->value(), place);
    EXPECT_TRUE(text->textCursor().hasSelection()) << "appending keeps the selection";
    make("voltaro_2026-03-10_10-00-05.log", lines(1, 400));
    advance(LogFileViewerModel::refreshInterval);
    settle();
    EXPECT_EQ(text->shownText(), QString::fromUtf8(lines(1, 400)));
    EXPECT_EQ(text->verticalScrollBar()->value(), place);

    // "Auto-scroll" turns following on again: the next new text goes to the end.
    QTest::mouseClick(static_cast<QPushButton*>(viewer->autoScrollButton()), Qt::LeftButton);
    EXPECT_FALSE(viewer->autoScrollButton()->isVisible());
    make("voltaro_2026-03-10_10-00-05.log", lines(1, 450));
    // Two waits in a row: the timer read that brings 50 more lines, then the pause before the view
    // scrolls to them.
    advance(LogFileViewerModel::refreshInterval + LogFileViewerModel::followScrollDelay);
    settle();
    EXPECT_TRUE(text->isAtEnd());
    viewer->hide();
}

TEST_F(ViewerWidgetTest, ARemovedFileShowsTheErrorAfterRefresh)
{
    const QString path = make("voltaro_2026-03-10_10-00-05.log", "kept\n");
    auto viewer = open(path);
    QFile::remove(path);
    advance(LogFileViewerModel::refreshInterval);
    settle();
    EXPECT_EQ(viewer->currentBody(), viewer->textView()) << "a timer read that fails changes nothing";
    // A refresh the user asks for reports the failure that the timer read passed over in silence.
    QTest::mouseClick(viewer->refreshButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(viewer->currentBody(), viewer->errorPage());
    EXPECT_EQ(viewer->errorMessage()->text(), "Failed to load log file: Could not read file data");
    viewer->hide();
}

} // namespace
} // namespace voltaro::test
