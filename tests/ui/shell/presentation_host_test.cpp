#include "shell_fixture.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/presentation_host.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class PresentationHostTest : public test::ShellTest {
protected:
    PresentationHostTest()
    {
        FocusNavigation::install();
        auto* base = new QWidget;
        auto* column = new QVBoxLayout(base);
        column->addWidget(new QPushButton(QStringLiteral("Cutoff Threshold"), base));
        host = new PresentationHost(base, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(host);
        window.resize(800, 600);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    // What a sheet or a popup holds: a slider first, as the hardware limiter's sheets have it.
    static QWidget* sliderContent()
    {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* slider = new QSlider(Qt::Horizontal, content);
        slider->setObjectName(QStringLiteral("slider"));
        column->addWidget(slider);
        column->addWidget(new QPushButton(QStringLiteral("Save"), content));
        return content;
    }

    QWidget window;
    PresentationHost* host = nullptr;
};

// Opened with the mouse or by a key that is not Tab, a sheet, a popup or an alert still shows
// where its focus is: the style draws a slider's (or a plain button's) focus only in a window
// whose focus moved by the keyboard.
TEST_F(PresentationHostTest, TheFirstFocusOfASheetAPopupAndAnAlertShows)
{
    const std::pair<const char*, std::function<QWidget*()>> kinds[] = {
        {"sheet",
            [&]() -> QWidget* {
                QDialog* sheet = host->showSheet(sliderContent(), QStringLiteral("Cutoff Threshold"));
                QApplication::setActiveWindow(sheet);
                return sheet->findChild<QSlider*>(QStringLiteral("slider"));
            }},
        {"popup",
            [&]() -> QWidget* {
                host->showPopup(sliderContent());
                return host->findChild<QSlider*>(QStringLiteral("slider"));
            }},
        {"alert",
            [&]() -> QWidget* {
                host->alert(QStringLiteral("Battery is hot"), QStringLiteral("m"),
                    {{QStringLiteral("OK"), false, nullptr}, {QStringLiteral("Cancel"), false, nullptr, true}});
                auto* box = window.findChild<QMessageBox*>();
                QApplication::setActiveWindow(box);
                return box ? box->focusWidget() : nullptr;
            }},
    };
    for (const auto& [name, open] : kinds) {
        SCOPED_TRACE(name);
        window.setAttribute(Qt::WA_KeyboardFocusChange, false);
        const QPointer<QWidget> focused = open();
        QApplication::processEvents();
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->hasFocus());
        QStyleOption option;
        option.initFrom(focused);
        EXPECT_TRUE(option.state & QStyle::State_HasFocus);
        EXPECT_TRUE(option.state & QStyle::State_KeyboardFocusChange) << "the first focus is not drawn";
        host->closePopup();
        if (focused->window() != &window)
            focused->window()->close();
        QApplication::processEvents();
        QApplication::setActiveWindow(&window);
    }
}

// Escape gives an alert's cancel answer; an alert withdrawn (its news gone stale) closes without
// any answer, and leaves the other alerts alone.
TEST_F(PresentationHostTest, AnAlertClosesOnEscapeAndWhenWithdrawn)
{
    std::vector<QString> answers;
    const auto answer = [&](const QString& what) { return [&answers, what] { answers.push_back(what); }; };
    host->alert(QStringLiteral("Sound Alarm Active"), QStringLiteral("m"),
        {{QStringLiteral("Got it"), false, answer(QStringLiteral("got it")), true},
            {QStringLiteral("Disable Alarm"), true, answer(QStringLiteral("disable"))}});
    QPointer<QMessageBox> box = window.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    QApplication::setActiveWindow(box);
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.data(), Qt::Key_Escape);
    QApplication::processEvents();
    runPending();
    EXPECT_EQ(answers, (std::vector<QString> {QStringLiteral("got it")}));
    EXPECT_TRUE(!box || !box->isVisible());

    answers.clear();
    host->alert(QStringLiteral("Sound Alarm Active"), QStringLiteral("m"),
        {{QStringLiteral("Got it"), false, answer(QStringLiteral("got it")), true},
            {QStringLiteral("Disable Alarm"), true, answer(QStringLiteral("disable"))}});
    host->alert(QStringLiteral("Battery is hot"), QStringLiteral("m"), {{QStringLiteral("OK"), false, nullptr}});
    QApplication::processEvents();
    QPointer<QMessageBox> alarm, hot;
    for (auto* b : window.findChildren<QMessageBox*>())
        (b->windowTitle() == QStringLiteral("Battery is hot") ? hot : alarm) = b;
    ASSERT_TRUE(alarm && hot);
    PresentationHost::withdrawAlerts(QStringLiteral("Sound Alarm Active"));
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPending();
    EXPECT_FALSE(alarm) << "the withdrawn alert stays";
    EXPECT_TRUE(answers.empty()) << "a withdrawn alert answered for the person";
    ASSERT_TRUE(hot);
    EXPECT_TRUE(hot->isVisible());
    hot->close();
}

} // namespace

namespace {

// The buttons a reader finds walking the window's tree, leaving out what is not showing.
QStringList heardButtons(QWidget* root)
{
    QStringList names;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || node->state().invisible)
            return;
        if (node->role() == QAccessible::Button)
            names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return names;
}

// Behind a popup a reader finds only the popup: the page under it (where a click lands on the
// backdrop) leaves the reader's tree while it shows, and comes back when it goes.
TEST_F(PresentationHostTest, BehindAPopupAReaderFindsOnlyThePopup)
{
    EXPECT_EQ(heardButtons(&window), QStringList {QStringLiteral("Cutoff Threshold")});
    host->showPopup(sliderContent());
    QApplication::processEvents();
    const QStringList underPopup = heardButtons(&window);
    EXPECT_TRUE(underPopup.contains(QStringLiteral("Save"))) << underPopup.join(", ").toStdString();
    EXPECT_FALSE(underPopup.contains(QStringLiteral("Cutoff Threshold"))) << "the page behind is heard";
    host->closePopup();
    EXPECT_EQ(heardButtons(&window), QStringList {QStringLiteral("Cutoff Threshold")});
}

} // namespace
