#include "ui/shell/focus_navigation.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// A screen whose controls were made in another order than they are shown: the last one made (as
// a header kept across rebuilds is) stands first, a long way down a scroll area.
struct BuiltOutOfOrder {
    QWidget window;
    QScrollArea* area = new QScrollArea(&window);
    QWidget* content = new QWidget();
    QList<QWidget*> shown; // top to bottom

    BuiltOutOfOrder()
    {
        auto* header = new QPushButton(QStringLiteral("Support"), content);
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < 4; ++i) {
            auto* field = new QLineEdit(content);
            field->setMinimumHeight(400);
            column->addWidget(field);
            shown << field;
        }
        column->insertWidget(2, header);
        shown.insert(2, header);
        auto* hidden = new QPushButton(QStringLiteral("Hidden"), content);
        column->addWidget(hidden);
        hidden->hide();
        auto* outer = new QVBoxLayout(&window);
        auto* top = new QPushButton(QStringLiteral("Top"), &window);
        outer->addWidget(top);
        outer->addWidget(area);
        shown.prepend(top);
        area->setWidget(content);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::NoFocus);
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

} // namespace

TEST(FocusNavigationTest, TabFollowsTheReadingOrderAndBringsTheControlIntoView)
{
    FocusNavigation filter;
    qApp->installEventFilter(&filter);
    BuiltOutOfOrder screen;
    EXPECT_EQ(FocusNavigation::readingOrder(&screen.window), screen.shown);

    screen.shown[0]->setFocus();
    QList<QWidget*> visited {QApplication::focusWidget()};
    for (int i = 1; i < screen.shown.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        visited << focus;
        // Whatever has the focus is on screen, inside the scroll area's viewport.
        if (screen.content->isAncestorOf(focus)) {
            const QRect inView(focus->mapTo(screen.area->viewport(), QPoint(0, 0)), QSize(1, 1));
            EXPECT_TRUE(screen.area->viewport()->rect().intersects(inView)) << i;
        }
    }
    EXPECT_EQ(visited, screen.shown);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), screen.shown[screen.shown.size() - 2]) << "Shift+Tab goes back";

    // Focus given by the program, not by Tab, is brought into view too.
    screen.area->verticalScrollBar()->setValue(0);
    screen.shown.last()->setFocus();
    EXPECT_GT(screen.area->verticalScrollBar()->value(), 0);
    qApp->removeEventFilter(&filter);
}

TEST(FocusNavigationTest, PlacedChildrenAreReadWhereTheyStandAndASectionWithACardIsOneStop)
{
    // A screen that places its children itself: the close button at the top, made last.
    QWidget window;
    auto* content = new QWidget(&window);
    auto* column = new QVBoxLayout(content);
    // A section around a card that takes the focus, and one around a card that does not.
    auto* section = new QWidget(content);
    section->setFocusPolicy(Qt::TabFocus);
    FocusNavigation::setStopOnlyWhenEmpty(section);
    auto* card = new QPushButton(QStringLiteral("Charging status"), section);
    (new QVBoxLayout(section))->addWidget(card);
    auto* quiet = new QWidget(content);
    quiet->setFocusPolicy(Qt::TabFocus);
    FocusNavigation::setStopOnlyWhenEmpty(quiet);
    column->addWidget(section);
    column->addWidget(quiet);
    auto* close = new QPushButton(QStringLiteral("Close"), &window);
    content->setGeometry(0, 48, 400, 300);
    close->setGeometry(180, 6, 40, 36);
    window.resize(400, 360);
    window.show();
    EXPECT_EQ(FocusNavigation::readingOrder(&window), (QList<QWidget*> {close, card, quiet}));
}

TEST(FocusNavigationTest, AFocusedScrollAreaIsTheOnlyOneHeardAsFocused)
{
    // Qt's viewport stands in for its area as focused, which a reader hears as a second, unnamed
    // object with the focus.
    FocusNavigation filter;
    qApp->installEventFilter(&filter);
    QWidget window;
    auto* message = new QPlainTextEdit(&window);
    (new QVBoxLayout(&window))->addWidget(message);
    window.show();
    QApplication::setActiveWindow(&window);
    message->setFocus();
    EXPECT_TRUE(message->hasFocus());
    EXPECT_FALSE(message->viewport()->hasFocus());
    qApp->removeEventFilter(&filter);
}
