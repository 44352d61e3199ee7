// Every question (an alert with a cancel or a destructive answer) as a keyboard user meets it: it
// opens on its cancel answer, which is its default too, so that Return or Space pressed at once
// never gives the destructive answer. Each is opened as the program opens it, in a window with its
// presentation host, while the application controls the demo dongle.
#include "common/known_devices.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "support/app_world.h"
#include "ui/kit/icon_button.h"
#include "ui/limiter/connection_popup_view.h"
#include "ui/logs/log_files_view.h"
#include "ui/scanner/known_devices_view.h"
#include "ui/scheduler/schedule_editor_view.h"
#include "ui/shell/presentation_host.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

class QuestionsTest : public AppWorldTest {
protected:
    QuestionsTest()
    {
        graph();
        SettingsStore::shared().setSettings({SettingsStruct {}});
        startApplication();
        ready = advanceUntil(120, [this] { return controlling(); });
        rig->dongle().onCommand = [this](const QString& command) { commands << command; };
        host = new PresentationHost(new QWidget, &window);
        (new QVBoxLayout(&window))->addWidget(host);
        window.resize(1000, 700);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    ~QuestionsTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->close();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            runPending();
        }
    }
    // The question the window shows.
    QMessageBox* question() const
    {
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    // Opens `content` as a sheet over the window, as the screens do.
    template <typename View> View* sheet(View* content)
    {
        host->showSheet(content, QStringLiteral("Sheet"));
        settle();
        return content;
    }

    QWidget window;
    PresentationHost* host = nullptr;
    bool ready = false;
    QStringList commands; // what the dongle was sent from the question on
};

TEST_F(QuestionsTest, ReturnOrSpaceOnOpeningAQuestionGivesItsCancelAnswer)
{
    ASSERT_TRUE(ready);
    QDir().mkpath(VoltaroLogger::logDirectory());
    const QString logFile = VoltaroLogger::logDirectory() + QStringLiteral("/voltaro_2026-03-10_10-00-05.log");
    struct Question {
        const char* title;
        std::function<void()> open; // as a user opens it
        std::function<bool()> given; // its destructive answer was given
    };
    LogsView* logs = nullptr;
    ScheduleEditorView* editor = nullptr;
    int deleted = 0;
    KnownDevicesView* known = nullptr;
    const Question questions[] = {
        // The host's alert, its destructive action listed first.
        {"Reset Device to Factory Defaults",
            [&] {
                host->showPopup(new ConnectionPopupView(ConnectionPopupEnvironment::live(), [] {}));
                settle();
                auto* popup = host->findChild<ConnectionPopupView*>();
                ASSERT_TRUE(popup);
                // Once what it asks the dongle on opening is answered.
                ASSERT_TRUE(advanceUntil(10, [&] { return popup->resetButton()->isEnabled(); }));
                popup->resetButton()->click();
            },
            [&] { return commands.contains(QStringLiteral("AT+RESE")); }},
        // The host's alert, its cancel listed first.
        {"Delete Log File",
            [&] {
                QFile file(logFile);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("a line\n");
                file.close();
                logs = new LogsView({}, std::make_unique<LogFilesModel>([](std::function<void()> work) { work(); }));
                host->pushCover(logs, QStringLiteral("Logs"));
                settle();
                ASSERT_EQ(logs->rows().size(), 1u);
                logs->rows()[0]->deleteButton()->click();
            },
            [&] { return logs->rows().empty() || !QFile::exists(logFile); }},
        // Message boxes of the screens' own, over a sheet.
        {"Delete Schedule",
            [&] {
                ScheduleEditorModel::Inputs inputs;
                inputs.taskIndex = 0;
                inputs.existingScheduleContent = QStringLiteral("10:00");
                inputs.onSave = [](const ScheduleItem&, bool) {};
                inputs.onDelete = [&] { ++deleted; };
                editor = sheet(new ScheduleEditorView(inputs, [] {}));
                for (QPushButton* button : editor->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("Delete Schedule"))
                        button->click();
            },
            [&] { return deleted > 0; }},
        {"Clear All Devices?",
            [&] {
                ASSERT_FALSE(readPreviouslyConnectedDevices().empty()) << "the demo dongle is known";
                known = sheet(new KnownDevicesView());
                known->requestClearAll();
            },
            [&] { return readPreviouslyConnectedDevices().empty(); }},
    };
    for (const auto& q : questions) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            SCOPED_TRACE(std::string(q.title) + (key == Qt::Key_Return ? " / Return" : " / Space"));
            commands.clear();
            q.open();
            settle();
            const QPointer<QMessageBox> box = question();
            ASSERT_TRUE(box);
            ASSERT_EQ(box->windowTitle(), QString::fromLatin1(q.title));
            QApplication::setActiveWindow(box);
            QAbstractButton* cancel = nullptr;
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::RejectRole)
                    cancel = button;
            ASSERT_TRUE(cancel);
            EXPECT_EQ(box->defaultButton(), cancel)
                << "the default is " << (box->defaultButton() ? box->defaultButton()->text() : "none").toStdString();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused);
            EXPECT_EQ(focused, cancel) << "the focus is on " << focused->accessibleName().toStdString() << " "
                                       << (qobject_cast<QAbstractButton*>(focused)
                                                  ? qobject_cast<QAbstractButton*>(focused)->text().toStdString()
                                                  : focused->metaObject()->className());
            QTest::keyClick(focused, key);
            settle();
            advance(2.0); // what an answer sends reaches the dongle
            settle();
            EXPECT_TRUE(!box || !box->isVisible()) << "the key gave no answer";
            EXPECT_FALSE(q.given()) << "the key gave the destructive answer";
            // Back to the window, and whatever the question was asked from closed.
            QApplication::setActiveWindow(&window);
            host->closePopup();
            while (host->coverDepth() > 0)
                host->popCover();
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                    dialog->close();
            settle();
        }
    }
}

} // namespace
} // namespace voltaro::test
