// Offscreen smoke tests of the help and content widgets: the keyboard and mouse forms of the taps
// and swipes, what each state shows, and what a click opens.
#include "common/settings_store.h"
#include "platform/storage/user_defaults.h"
#include "support/virtual_time.h"
#include "ui/help/did_you_know_card.h"
#include "ui/help/fleet_intro_splash.h"
#include "ui/help/fleet_intro_splash_model.h"
#include "ui/help/help_view.h"
#include "ui/help/product_showcase_banner.h"
#include "ui/help/shop_view.h"
#include "ui/kit/screen_header.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/presentation_host.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

// "intro" (first) with a text-only card and a card "open" leading to "sub"; "more" second. The
// titles carry markup, which must show as typed.
const QByteArray kHelp = R"({"version":"1","lastUpdated":"x","sections":[
  {"id":"more","title":"More","systemImage":"globe","gradient":["blue"],"order":2,"cards":[]},
  {"id":"intro","title":"<b>Intro</b>","systemImage":"globe","gradient":["green","mint"],"order":1,"cards":[
    {"id":"plain","title":"Plain","content":"<i>text</i>","style":"info"},
    {"id":"open","title":"Open","content":"x","style":"warning","subsections":[
      {"id":"sub","title":"Sub","systemImage":"globe","gradient":[],"order":0,"cards":[]}]}]}]})";

// Adds to the virtual clock what widget tests need: letting the interface come to rest, writing
// content files and finding child widgets by object name.
class HelpWidgetsTest : public VirtualTimeTest {
protected:
    void settle()
    {
        // One round can queue work for the next, such as a load that rebuilds widgets, hence
        // three. Deferred deletes are sent by hand because processEvents() outside a running event
        // loop may leave them waiting, and a replaced widget could then still be found by its
        // name.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            runPending();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Replaces an existing file, and closes it on return, so the text is on disk before a loader
    // looks for it.
    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile f(tempPath() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Searches the whole tree below `root`, hidden widgets included. A name that is not there is
    // recorded as a failure, but the test goes on with null.
    template <class W> W* find(QWidget& root, const QString& name)
    {
        auto* w = root.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
};

TEST_F(HelpWidgetsTest, HelpBrowserByKeyboardKeepsFocusAcrossRebuilds)
{
    writeFile("help_content.json", kHelp);
    // Declared before the view, which is built on a reference to it and so has to be destroyed
    // first.
    HelpContentLoader loader(tempPath());
    HelpView view(loader);
    view.resize(900, 700);
    view.show();
    // QApplication::focusWidget() answers only for the active window, so without this the focus
    // checks would get null.
    QApplication::setActiveWindow(&view);
    // Checked before settle(), which is what lets the pending load finish.
    EXPECT_EQ(view.shownBody(), HelpBrowserModel::Body::loading);
    settle();
    view.model().onAppear(); // on screen with the sections loaded: the first one
    settle();
    ASSERT_EQ(view.shownBody(), HelpBrowserModel::Body::browser);
    // The markup is expected back letter for letter, tags included.
    EXPECT_EQ(find<QLabel>(view, "sectionTitle")->text(), "<b>Intro</b>");
    // The labels inside the screen header are left out of the plain-text check; every other label
    // in the view has to pass it.
    auto* header = view.findChild<ScreenHeader*>();
    for (auto* label : view.findChildren<QLabel*>())
        if (!header->isAncestorOf(label)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }

    // The column is heard as a list of choices, each chip an item that says whether it is chosen;
    // the section's scroll area is no stop of its own.
    auto* first = find<QAbstractButton>(view, "chip:intro");
    // Starts at the chip's parent and climbs until a list is met or there is no parent left. The
    // role is therefore asserted again afterwards.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(first->parentWidget());
    while (list && list->role() != QAccessible::List && list->parent())
        list = list->parent();
    ASSERT_TRUE(list && list->role() == QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Categories");
    QAccessibleInterface* chosen = QAccessible::queryAccessibleInterface(first);
    EXPECT_EQ(chosen->role(), QAccessible::ListItem);
    EXPECT_TRUE(chosen->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(find<QAbstractButton>(view, "chip:more"))->state().selected);
    for (auto* area : view.findChildren<QScrollArea*>())
        EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << area->accessibleName().toStdString();

    // Down moves between chips; Enter chooses, and the chip keeps focus in the rebuilt column.
    first->setFocus();
    // Keys go to whatever has the focus instead of to a stored pointer, because choosing a chip
    // rebuilds the column and the old chips are gone after that.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "chip:more");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view.model().state->selectedSectionId, "more");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "chip:more");
    EXPECT_FALSE(view.model().state->isCategoriesExpanded);
    // Choosing "more" left the column narrow, so on the first chip the first Space only widens it
    // and the second one chooses "intro".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(view.model().state->isCategoriesExpanded) << "the first chip widens a narrow column";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(view.model().state->selectedSectionId, "intro");

    // A text-only card takes no keyboard stop; a card with subsections opens its list.
    EXPECT_EQ(find<QAbstractButton>(view, "card:plain")->focusPolicy(), Qt::NoFocus);
    // Uses findChild() directly, since find() would count the expected absence as a failure.
    EXPECT_EQ(view.findChild<QWidget*>("sub:sub"), nullptr);
    auto* open = find<QAbstractButton>(view, "card:open");
    open->setFocus();
    QTest::keyClick(open, Qt::Key_Return);
    settle();
    auto* row = find<QAbstractButton>(view, "sub:sub");
    ASSERT_NE(row, nullptr);
    // The opened list was built anew around the card, and the focus has to be back on the card of
    // the same name.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "card:open");
    // The back bar exists all the time and is only hidden, so its visibility is tested rather than
    // its presence.
    EXPECT_FALSE(find<QWidget>(view, "backBar")->isVisible());
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    EXPECT_TRUE(find<QWidget>(view, "backBar")->isVisible());
    EXPECT_EQ(find<QLabel>(view, "sectionTitle")->text(), "Sub");

    // Escape goes back to the categories with every card closed.
    QTest::keyClick(&view, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(find<QWidget>(view, "backBar")->isVisible());
    EXPECT_TRUE(view.model().state->expandedCards.isEmpty());
    EXPECT_EQ(find<QLabel>(view, "sectionTitle")->text(), "<b>Intro</b>");
}

// In a short window the banner scrolls away with the content, which keeps room to read; Tab
// reaches a section's card and it is in view. In a tall one nothing scrolls but the section.
TEST_F(HelpWidgetsTest, AShortWindowScrollsTheBannerAwayAndKeepsTheFocusInView)
{
    // Installed before the view is built and shown, so the Tab presses below go through it.
    FocusNavigation::install(); // as the program runs: Tab follows the reading order, in view
    writeFile("help_content.json", kHelp);
    HelpContentLoader loader(tempPath());
    // Tests the widget's centre against the viewport of each scroll area around it, and last
    // against the window. Every level is needed, as an inner area can show a widget that an outer
    // one has scrolled away. A widget cut off at its edge still counts as in view.
    const auto inView = [](QWidget* w, QWidget* root) {
        const QPoint centre = w->rect().center();
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p);
                area && !area->viewport()->rect().contains(w->mapTo(area->viewport(), centre)))
                return false;
        return root->rect().contains(w->mapTo(root, centre));
    };
    // One size on each side of the 500 px that the checks below use to tell a short window from a
    // tall one.
    for (const QSize size : {QSize(480, 300), QSize(1366, 700)}) {
        SCOPED_TRACE(size.height());
        HelpView view(loader);
        view.resize(size);
        view.show();
        QApplication::setActiveWindow(&view);
        settle();
        view.model().onAppear();
        settle();
        ASSERT_EQ(view.shownBody(), HelpBrowserModel::Body::browser);
        QScrollArea* section = nullptr;
        // The page holds more than one scroll area, so the section's is picked by its accessible
        // name.
        for (auto* area : view.findChildren<QScrollArea*>())
            if (area->accessibleName() == "Help section")
                section = area;
        ASSERT_NE(section, nullptr);
        EXPECT_GE(section->height(), 250) << "the room left to read a section";
        if (size.height() >= 500) {
            // At 700 px this asks for at least 400 px of section, leaving at most 300 px for
            // everything around it.
            EXPECT_GE(section->height(), size.height() - 300) << "the section takes the height left";
        }
        find<QWidget>(view, "supportCard")->setFocus(Qt::TabFocusReason);
        // Stops after 20 presses, so a card that Tab never reaches fails the next assertion
        // instead of looping without end.
        for (int i = 0; i < 20 && QApplication::focusWidget()->objectName() != "card:open"; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget()->objectName(), "card:open");
        EXPECT_TRUE(inView(QApplication::focusWidget(), &view));
        // In a tall window the banner stays where it is.
        EXPECT_EQ(inView(view.findChild<ScreenHeader*>(), &view), size.height() >= 500);
        find<QWidget>(view, "supportCard")->setFocus(Qt::BacktabFocusReason);
        // Goes one stop on and back again, so that the card gets its focus from the navigation
        // itself, which has to scroll the banner back into view.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_TRUE(inView(find<QWidget>(view, "supportCard"), &view)) << "the banner's card came back into view";
    }
}

// In a window too short for the banner and a section, one scroll bar shows (the section's, not a
// second one around it), the wheel over the banner still scrolls it away, and the section's title
// reads whole.
TEST_F(HelpWidgetsTest, AShortWindowShowsOneScrollBarAndTheWholeSectionTitle)
{
    FocusNavigation::install();
    writeFile("help_content.json", R"({"version":"1","lastUpdated":"x","sections":[
      {"id":"start","title":"Getting Started","systemImage":"globe","gradient":["green"],"order":1,"cards":[
        {"id":"a","title":"First","content":"A text long enough to wrap over several lines of a card in a narrow window, and then some more.","style":"info"},
        {"id":"b","title":"Second","content":"A text long enough to wrap over several lines of a card in a narrow window, and then some more.","style":"info"}]}]})");
    HelpContentLoader loader(tempPath());
    HelpView view(loader);
    view.resize(480, 300);
    view.show();
    settle();
    view.model().onAppear();
    settle();
    ASSERT_EQ(view.shownBody(), HelpBrowserModel::Body::browser);
    // Counts the visible vertical bars over all scroll areas and picks out the outer frame on the
    // way.
    int bars = 0;
    QScrollArea* frame = nullptr;
    for (auto* area : view.findChildren<QScrollArea*>()) {
        bars += area->verticalScrollBar()->isVisible() ? 1 : 0;
        if (area->objectName() == "helpFrame")
            frame = area;
    }
    EXPECT_EQ(bars, 1);
    ASSERT_NE(frame, nullptr);
    // The frame must have room to scroll even though only one bar shows; otherwise the wheel test
    // below would prove nothing.
    ASSERT_GT(frame->verticalScrollBar()->maximum(), 0) << "the window is not short";
    auto* header = view.findChild<ScreenHeader*>();
    // The wheel event needs its position in the coordinates of the viewport it is sent to, here
    // the middle of the banner.
    const QPoint at = header->mapTo(frame->viewport(), header->rect().center());
    // An angle of -120 is one notch of a common mouse wheel, turned down. The pixel distance is
    // left empty.
    QWheelEvent wheel(at, frame->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(frame->viewport(), &wheel);
    EXPECT_GT(frame->verticalScrollBar()->value(), 0) << "the wheel does not scroll the banner away";
    auto* title = find<QLabel>(view, "sectionTitle");
    EXPECT_EQ(title->text(), "Getting Started");
    // The title may wrap in a narrow window, so its height is compared with what the text needs at
    // the width it got; less would cut off a line.
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
}

// A window at its least size (480x300, the tab bar taking its share) leaves the help page less
// than 300 px: scrolling down over the section, by the wheel or Page Down, takes the banner away
// first, and then the reader has the section in the whole page, its title in view.
TEST_F(HelpWidgetsTest, InAShortWindowScrollingDownGivesTheReaderTheWholePage)
{
    FocusNavigation::install();
    writeFile("help_content.json", R"({"version":"1","lastUpdated":"x","sections":[
      {"id":"start","title":"Getting Started","systemImage":"globe","gradient":["green"],"order":1,"cards":[
        {"id":"a","title":"First","content":"A text long enough to wrap over several lines of a card in a narrow window, and then some more.","style":"info"},
        {"id":"b","title":"Second","content":"A text long enough to wrap over several lines of a card in a narrow window, and then some more.","style":"info"},
        {"id":"c","title":"Third","content":"A text long enough to wrap over several lines of a card in a narrow window, and then some more.","style":"info"}]}]})");
    HelpContentLoader loader(tempPath());
    // Each way of scrolling runs at both heights on a new view, so both scroll bars start at the
    // top every time.
    for (const char* by : {"wheel", "Page Down"}) {
        for (const QSize size : {QSize(480, 240), QSize(480, 300)}) {
            SCOPED_TRACE(std::string(by) + " " + std::to_string(size.height()));
            HelpView view(loader);
            view.resize(size);
            view.show();
            settle();
            view.model().onAppear();
            settle();
            ASSERT_EQ(view.shownBody(), HelpBrowserModel::Body::browser);
            QScrollArea* section = nullptr;
            for (auto* area : view.findChildren<QScrollArea*>())
                if (area->accessibleName() == "Help section")
                    section = area;
            ASSERT_NE(section, nullptr);
            // The part of the page where the section reads.
            const auto reading = [&] {
                // Maps the viewport into the page and keeps only the part that lies within it, so
                // the height is what can really be seen, not what the layout gave.
                QWidget* port = section->viewport();
                return (QRect(port->mapTo(&view, QPoint(0, 0)), port->size()) & view.rect()).height();
            };
            // Less than 140 px of section at a height of 240, and less than 200 px at 300.
            EXPECT_LT(reading(), size.height() - 100) << "the banner takes its share of the page at first";
            const bool wheel = std::string(by) == "wheel";
            if (!wheel) {
                // Page Down goes to the focused widget, so a chip in the column takes the focus.
                // The key then has to scroll the page from there, not only from inside the
                // section.
                find<QWidget>(view, "chip:start")->setFocus(Qt::OtherFocusReason);
                settle();
            }
            const auto step = [&] {
                if (wheel) {
                    const QPoint at = section->viewport()->rect().center();
                    // One notch down, sent to the section's own viewport. While the banner can
                    // still move, the page has to scroll and not the section.
                    QWheelEvent notch(at, section->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(section->viewport(), &notch);
                } else {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
                }
                settle();
            };
            QScrollBar* page = find<QScrollArea>(view, "helpFrame")->verticalScrollBar();
            // Steps only until the page is at its end, so the section gets no scrolling meant for
            // it. Ten steps are the limit, and the check after the loop fails if they were not
            // enough.
            for (int i = 0; i < 10 && page->value() < page->maximum(); ++i)
                step();
            EXPECT_EQ(page->value(), page->maximum()) << "the banner stays";
            EXPECT_EQ(section->verticalScrollBar()->value(), 0) << "the section scrolled under the banner";
            // Allows 2 px for edges: at a height of 240 the section has to show at least 238 px.
            EXPECT_GE(reading(), size.height() - 2) << "the section has the whole page";
            auto* title = find<QLabel>(view, "sectionTitle");
            const QRect titleRect(title->mapTo(&view, QPoint(0, 0)), title->size());
            EXPECT_TRUE(view.rect().contains(titleRect)) << "the section's title reads whole";
            // With the page at its end, the very same step now has to move the section.
            step();
            EXPECT_GT(section->verticalScrollBar()->value(), 0) << "then the section itself scrolls on";
        }
    }
}

TEST_F(HelpWidgetsTest, HelpErrorRetriesAndTheSupportCoverFollowsTheFlag)
{
    HelpContentLoader loader(tempPath()); // no help file
    // Handed to the host, which shows it; the test keeps the bare pointer only to look inside and
    // never deletes it.
    auto* view = new HelpView(loader);
    PresentationHost host(view);
    host.resize(900, 700);
    host.show();
    settle();
    ASSERT_EQ(view->shownBody(), HelpBrowserModel::Body::error);
    // The loader does hold a fallback section at this point, but the view must not build a chip
    // for it.
    EXPECT_EQ(view->findChild<QWidget*>("chip:fallback"), nullptr) << "the fallback section waits behind the error";
    QTest::mouseClick(find<QPushButton>(*view, "retry"), Qt::LeftButton);
    // Has to come before settle(), which would already finish the new load.
    EXPECT_EQ(view->shownBody(), HelpBrowserModel::Body::loading) << "at once, before the new result";
    // Written after the click and still found: the retry reads the file in the pending work, not
    // during the click.
    writeFile("help_content.json", kHelp);
    settle();
    EXPECT_EQ(view->shownBody(), HelpBrowserModel::Body::browser);

    // The support form is built elsewhere; its own close and the cover's back both clear the flag.
    std::function<void()> dismiss;
    // Keeps the close callback it is given, so the test can close the form the way the form itself
    // would.
    HelpView::registerSupportForm([&](std::function<void()> onDismiss, QWidget* parent) {
        dismiss = std::move(onDismiss);
        return new QLabel(QStringLiteral("form"), parent);
    });
    QTest::mouseClick(find<QAbstractButton>(*view, "supportCard"), Qt::LeftButton);
    EXPECT_EQ(host.coverDepth(), 1);
    EXPECT_TRUE(view->model().state->showingSupportForm);
    // The first way to close: the form reports that it is done, and both the cover and the flag
    // have to go.
    dismiss();
    settle();
    EXPECT_EQ(host.coverDepth(), 0);
    EXPECT_FALSE(view->model().state->showingSupportForm);
    QTest::mouseClick(find<QAbstractButton>(*view, "supportCard"), Qt::LeftButton);
    // The second way: the host takes the cover off without the form being asked, and the flag must
    // still follow.
    host.popCover();
    settle();
    EXPECT_FALSE(view->model().state->showingSupportForm);
    // The registration outlasts the view, and the registered function captures the local
    // `dismiss`, so it is cleared before the test ends.
    HelpView::registerSupportForm({});
}

// Puts the real card widget over three facts. The card is not built in SetUp(), so a test can
// choose its stored form, or swap the loader, first.
class FactsCardTest : public HelpWidgetsTest {
protected:
    void SetUp() override
    {
        writeFile("did_you_know_facts.json",
            R"({"version":"1","lastUpdated":"x","facts":[
              {"id":"a","title":"A","fact":"<b>one</b>","icon":"battery.75","color":"green"},
              {"id":"b","title":"B","fact":"two","icon":"battery.75","color":"red"},
              {"id":"c","title":"C","fact":"three","icon":"battery.75","color":"blue"}]})");
        loader = std::make_unique<DidYouKnowContentLoader>(tempPath());
        runPending();
    }
    QString shownTitle() { return find<QLabel>(*card, "factTitle")->text(); }
    // The choice is stored before the card is built, because the card takes its first form from
    // it.
    void showCard(bool expanded)
    {
        UserDefaults::standard().set(DidYouKnowCardModel::expandedKey, expanded);
        card = std::make_unique<DidYouKnowCard>(*loader);
        card->resize(520, 220);
        card->show();
        QApplication::setActiveWindow(card.get());
        settle();
    }
    std::unique_ptr<DidYouKnowContentLoader> loader;
    // Declared after the loader, so the card is destroyed while the loader it was built on still
    // exists.
    std::unique_ptr<DidYouKnowCard> card;
};

TEST_F(FactsCardTest, PagingByButtonsKeysAndDragWithTheAdvanceOnlyOnScreen)
{
    showCard(true);
    ASSERT_TRUE(find<QWidget>(*card, "factTitle")->isVisible());
    EXPECT_EQ(shownTitle(), "A");
    EXPECT_EQ(find<QLabel>(*card, "factText")->text(), "<b>one</b>");
    EXPECT_EQ(find<QLabel>(*card, "factText")->textFormat(), Qt::PlainText);
    EXPECT_EQ(find<QLabel>(*card, "counter")->text(), "1/3");

    auto* next = find<QAbstractButton>(*card, "next");
    QTest::mouseClick(next, Qt::LeftButton);
    // Checked before the clock moves, while the change is still running.
    EXPECT_FALSE(next->isEnabled()) << "no paging while a change slides";
    EXPECT_FALSE(find<QAbstractButton>(*card, "previous")->isEnabled());
    // A little more than the 0.5 s a change takes, so the slide is over and the buttons are
    // enabled again.
    advance(0.6);
    settle();
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(shownTitle(), "B");
    EXPECT_EQ(find<QLabel>(*card, "counter")->text(), "2/3");

    // Left pages back wherever focus is in the card; a drag of more than 80 px to the left pages on.
    next->setFocus();
    // The key is sent to the "next" button, yet it pages back: the card's keys work no matter
    // which of its controls has the focus.
    QTest::keyClick(next, Qt::Key_Left);
    advance(0.6);
    settle();
    EXPECT_EQ(shownTitle(), "A");
    const QPoint start(300, 120);
    // Moves in two steps to 81 px left and 2 px down, just past the 80 px limit and far from the
    // distance that would collapse the card.
    QTest::mousePress(card.get(), Qt::LeftButton, {}, start);
    QTest::mouseMove(card.get(), start + QPoint(-40, 2));
    QTest::mouseMove(card.get(), start + QPoint(-81, 2));
    QTest::mouseRelease(card.get(), Qt::LeftButton, {}, start + QPoint(-81, 2));
    advance(0.6);
    settle();
    EXPECT_EQ(shownTitle(), "B");

    // 20 s after the last change has settled, the card moves on by itself, but not off screen.
    advance(21);
    // With the 0.6 s above, 21.6 s have passed since the drag. The count restarts 1 s after a
    // change, runs 20 s and needs 0.25 s of slide, 21.25 s in all, so exactly one fact has gone
    // by.
    settle();
    EXPECT_EQ(shownTitle(), "C");
    card->hide();
    advance(60);
    settle();
    // Read from the model, as the card is hidden. 60 s would have been time for two more changes
    // at least.
    EXPECT_EQ(card->model().state->currentFactIndex, 2);
}

TEST_F(FactsCardTest, CollapseAndExpandByClickKeyAndStoredChoice)
{
    showCard(false);
    auto* row = find<QAbstractButton>(*card, "collapsedRow");
    ASSERT_TRUE(row->isVisible());
    // The parts of the expanded form exist while the card is collapsed; they are only hidden.
    EXPECT_FALSE(find<QWidget>(*card, "factTitle")->isVisible());
    // The spoken name carries the title of the current fact, so the row tells its content without
    // being opened.
    EXPECT_EQ(row->accessibleName(), "Did You Know? - A");
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    settle();
    EXPECT_TRUE(find<QWidget>(*card, "factTitle")->isVisible());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(DidYouKnowCardModel::expandedKey));
    EXPECT_TRUE(card->model().isAutoAdvancing());

    // Escape (the keyboard form of a click on the background) collapses and stops the advance.
    find<QWidget>(*card, "next")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(row->isVisible());
    // The collapse is stored as well, so a later card would start collapsed.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(DidYouKnowCardModel::expandedKey));
    EXPECT_FALSE(card->model().isAutoAdvancing());

    // The title button collapses too; a plain click on the card's body does as well.
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    QTest::mouseClick(find<QAbstractButton>(*card, "title"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(card->model().state->isCollapsed);
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    // Press and release at the same point near the lower edge, away from the controls, so this is
    // a click on the body and not a drag.
    QTest::mouseClick(card.get(), Qt::LeftButton, {}, QPoint(300, card->height() - 14));
    settle();
    EXPECT_TRUE(card->model().state->isCollapsed);
}

TEST_F(FactsCardTest, ErrorRowRetriesAndNoFactsTakesNoRoom)
{
    // SetUp() has already loaded a good file, so the file is removed and a second loader built
    // before any card depends on the first.
    QFile::remove(tempPath() + "/did_you_know_facts.json");
    loader = std::make_unique<DidYouKnowContentLoader>(tempPath());
    runPending();
    showCard(true);
    auto* error = find<QAbstractButton>(*card, "errorRow");
    ASSERT_TRUE(error->isVisible());
    writeFile("did_you_know_facts.json", R"({"version":"1","lastUpdated":"x","facts":[]})");
    QTest::mouseClick(error, Qt::LeftButton);
    settle();
    EXPECT_EQ(card->model().form.get(), DidYouKnowCardModel::Form::nothing);
    // Hiding the contents would not be enough: a maximum height of 0 makes the layout around the
    // card give it no space.
    EXPECT_EQ(card->maximumHeight(), 0);
}

// Collects addresses in place of opening them, in the order of the clicks. The opener captures
// `this`, so the object has to be declared before the widget that uses it.
struct OpenedUrls {
    QStringList urls;
    UrlOpener opener()
    {
        return {[](const QUrl&) { return true; },
            [this](const QUrl& url, std::function<void(bool)> done) {
                // Reports success at once, so the result of a click can be checked without running
                // pending work.
                urls << url.toString();
                done(true);
            }};
    }
};

TEST_F(HelpWidgetsTest, ShowcaseTilesOpenTheirPageAndThePlaceholderNothing)
{
    ConsoleCapture console;
    OpenedUrls opened;
    ProductShowcaseBanner banner(opened.opener());
    banner.resize(560, 240);
    banner.show();
    settle();
    EXPECT_FALSE(banner.isShowcase()) << "no engine, no settings";
    // A click on the placeholder has to be harmless: nothing may reach the opener.
    QTest::mouseClick(find<QAbstractButton>(banner, "mainArea"), Qt::LeftButton);
    EXPECT_TRUE(opened.urls.isEmpty());
    EXPECT_EQ(find<QLabel>(banner, "placeholderSize")->text(), "320×100 Placeholder");
    // 415 px less the margin of 16 leaves a card of 399 px, which shows the lower placeholder; at
    // 560 px the card had 544 px and showed the 100 px one.
    banner.resize(399 + 16, 240); // the card's width inside its shadow margin
    settle();
    EXPECT_EQ(find<QLabel>(banner, "placeholderSize")->text(), "320×80 Placeholder");

    // The sound alarm of the selected (first) device turns the card into the showcase.
    SettingsStruct settings;
    settings.soundAlarmWhenTargetReached = true;
    // One entry in the list means one device, which is then also the first.
    SettingsStore::shared().setSettings({settings});
    banner.setInputs({});
    settle();
    ASSERT_TRUE(banner.isShowcase());
    auto* tile = find<QAbstractButton>(banner, QStringLiteral("tile:Voltaro C"));
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(opened.urls, QStringList {"https://voltaro.app/product/voltaro-c-lite/"});
    // The point lies in the corner of the main area, clear of the tiles, so the click opens the
    // general product page and not that of one product.
    QTest::mouseClick(find<QAbstractButton>(banner, "mainArea"), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(opened.urls.last(), "https://voltaro.app/products/");
    // The key press and the click opened one address each, and the click on the placeholder still
    // counts for nothing.
    EXPECT_EQ(opened.urls.size(), 2);
}

TEST_F(HelpWidgetsTest, ShopCardsAndButtonOpenTheirAddresses)
{
    OpenedUrls opened;
    ShopView shop(opened.opener());
    // Tall enough to lay out the product cards and the button below them without a small window
    // getting in the way of the clicks.
    shop.resize(560, 1800);
    shop.show();
    settle();
    // The label is looked up inside its product card, because the same label names are used in
    // more than one card.
    EXPECT_EQ(find<QLabel>(*find<QWidget>(shop, "product:voltaro-notebook"), "formerPrice")->text(), "$59.99");
    EXPECT_TRUE(find<QLabel>(*find<QWidget>(shop, "product:voltaro-notebook"), "formerPrice")->font().strikeOut());
    auto* lite = find<QAbstractButton>(shop, "product:voltaro-c-lite");
    // Without a former price the label is not built at all, which is why findChild() is used and
    // null expected.
    EXPECT_EQ(lite->findChild<QLabel*>("formerPrice"), nullptr);
    EXPECT_EQ(lite->findChild<QLabel*>("price")->text(), "$27.00");
    lite->setFocus();
    QTest::keyClick(lite, Qt::Key_Space);
    QTest::mouseClick(find<QAbstractButton>(shop, "browseAll"), Qt::LeftButton);
    // Compares the whole list, so it checks the order and that the key and the click opened one
    // address each.
    EXPECT_EQ(opened.urls,
        (QStringList {"https://voltaro.app/product/voltaro-c-lite/?utm_medium=referral&utm_source=ios_app",
            "https://voltaro.app/shop/?utm_medium=referral&utm_source=ios_app"}));
}

TEST_F(HelpWidgetsTest, FleetIntroStoresTheAnswerBeforeHandingOverOnce)
{
    auto& defaults = UserDefaults::standard();
    int started = 0;
    int dismissed = 0;
    bool storedWhenStarted = false;
    {
        // The inner block ends the first splash before the second one is made, so the two never
        // share the focus.
        FleetIntroSplashView splash(
            [&] {
                ++started;
                // Read inside the callback: this is the only moment that shows whether the answer
                // was stored before the hand-over and not just after it.
                storedWhenStarted = defaults.boolForKey(FleetIntroSplash::shownKey);
            },
            [&] { ++dismissed; });
        splash.resize(420, 520);
        splash.show();
        QApplication::setActiveWindow(&splash);
        settle();
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "getStarted");
        // Neither the splash nor its text area is a stop of its own; the page keys scroll the text.
        EXPECT_EQ(splash.focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(splash.findChild<QScrollArea*>()->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(find<QWidget>(splash, "maybeLater")->isVisible());
        // The focus starts on the "getStarted" button, so Return alone accepts. The Escape after
        // it must not count as a second answer.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(&splash, Qt::Key_Escape); // already answered
        EXPECT_EQ(started, 1);
        EXPECT_TRUE(storedWhenStarted);
        EXPECT_EQ(dismissed, 0);
    }
    // Takes away the answer stored by the first splash; otherwise the last check would pass
    // without the second one storing anything.
    defaults.removeObject(FleetIntroSplash::shownKey);
    FleetIntroSplashView splash([&] { ++started; }, [&] { ++dismissed; });
    splash.show();
    // Escape counts as putting it off: it calls the dismiss callback once, and the splash is still
    // stored as shown.
    QTest::keyClick(&splash, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(defaults.boolForKey(FleetIntroSplash::shownKey));
}

} // namespace
} // namespace voltaro::test
