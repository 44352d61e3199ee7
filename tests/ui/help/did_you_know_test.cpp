/*
 * Runs the facts loader and the card model without widgets, against fact files written to the
 * test's own temporary folder and on virtual time. A test writes a file, builds a loader over it,
 * lets the pending load finish, then puts a card model on top and drives it by calls and clock
 * steps. The expanded choice sits in the user defaults, so it outlives a card within a test. The
 * loader must exist before the card and outlast it, because the card is built on a reference to
 * it.
 */
#include "platform/storage/user_defaults.h"
#include "support/virtual_time.h"
#include "ui/help/did_you_know_card_model.h"

#include <QFile>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

// Text goes into the JSON unescaped, and `extra` lands right before the closing brace, so it has
// to start with a comma, as in `,"extra":true`.
QByteArray fact(const char* id, const char* color, const char* extra = "")
{
    return QByteArray("{\"id\":\"") + id + "\",\"title\":\"T" + id + "\",\"fact\":\"F\",\"icon\":\"battery.75\","
        + "\"color\":\"" + color + "\"" + extra + "}";
}

QByteArray factsFile(const QList<QByteArray>& facts)
{
    return "{\"version\":\"1\",\"lastUpdated\":\"x\",\"facts\":[" + facts.join(',') + "]}";
}

class FactsTest : public VirtualTimeTest {
protected:
    // Opening write-only truncates, so a second call replaces the file. The QFile closes as it
    // leaves scope, which puts the bytes on disk before a loader reads them.
    void write(const QByteArray& text)
    {
        QFile f(tempPath() + "/did_you_know_facts.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Drops the card before its loader is replaced, since the card holds on to the old one. A
    // reference from an earlier load() or cardOver() is dead after this call.
    DidYouKnowContentLoader& load()
    {
        card.reset();
        loader = std::make_unique<DidYouKnowContentLoader>(tempPath());
        runPending();
        return *loader;
    }
    // A card over `count` facts, on screen.
    DidYouKnowCardModel& cardOver(int count, bool expanded)
    {
        QList<QByteArray> facts;
        for (int i = 0; i < count; ++i)
            facts << fact(QByteArray::number(i).constData(), "green");
        write(factsFile(facts));
        load();
        // The choice is stored before the card is built and appears, so the card starts in the
        // wanted form.
        UserDefaults::standard().set(DidYouKnowCardModel::expandedKey, expanded);
        card = std::make_unique<DidYouKnowCardModel>(*loader);
        // The slide width is also the distance a paging change moves the text: 500 here gives the
        // offsets of 500 and -500 expected in the paging test.
        card->setSlideWidth(500);
        card->onAppear();
        return *card;
    }
    int index() const { return card->state->currentFactIndex; }

    std::unique_ptr<DidYouKnowContentLoader> loader;
    // Declared after the loader, so it is destroyed first.
    std::unique_ptr<DidYouKnowCardModel> card;
};

TEST_F(FactsTest, LoaderKeepsFileOrderAndMapsColours)
{
    // Colour names match in any letter case. An empty name, "grey" and, for facts, "secondary" all
    // become blue, and the unknown key in the last fact does no harm.
    write(factsFile({fact("same", "Teal"), fact("same", "TEAL"), fact("x", ""), fact("y", "grey"),
        fact("z", "secondary", ",\"extra\":true")}));
    auto& l = load();
    EXPECT_FALSE(l.isLoading.get());
    EXPECT_FALSE(l.error.get());
    ASSERT_EQ(l.facts->size(), 5u);
    const auto& f = l.facts.get();
    EXPECT_NE(f[0].id, f[1].id) << "duplicate file ids still get their own identity";
    EXPECT_EQ(f[0].color, ContentColor::teal);
    EXPECT_EQ(f[1].color, ContentColor::teal);
    for (int i : {2, 3, 4})
        EXPECT_EQ(f[static_cast<std::size_t>(i)].color, ContentColor::blue) << i;

    // An empty list is a valid file: no facts, no error and no fallback fact.
    write(factsFile({}));
    load();
    EXPECT_TRUE(loader->facts->empty());
    EXPECT_FALSE(loader->error.get());
}

TEST_F(FactsTest, ABrokenFileGivesTheFallbackFact)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        const char* error;
    };
    const Case cases[] = {
        {"missing", std::nullopt, "Failed to load facts: did_you_know_facts.json not found in the program's resources"},
        {"no version", QByteArray(R"({"lastUpdated":"x","facts":[]})"), "version: missing required key"},
        {"one fact without icon", factsFile({fact("a", "red"), R"({"id":"b","title":"t","fact":"f","color":"red"})"}),
            "icon: missing required key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file, so one without text really tests the absent file.
        QFile::remove(tempPath() + "/did_you_know_facts.json");
        if (c.file)
            write(*c.file);
        auto& l = load();
        ASSERT_TRUE(l.error->has_value());
        EXPECT_TRUE(l.error.get()->startsWith("Failed to load facts: "));
        EXPECT_TRUE(l.error.get()->contains(c.error)) << l.error.get()->toStdString();
        // One bad fact rejects the whole file: in the last case fact "a" is complete, yet the
        // single fact left is the fallback, not "Ta".
        ASSERT_EQ(l.facts->size(), 1u);
        EXPECT_EQ(l.facts.get()[0].title, "Battery Health");
        EXPECT_EQ(l.facts.get()[0].color, ContentColor::green);
    }
    // Reads from the Qt resources and returns its result directly, with no pending work to run.
    EXPECT_FALSE(DidYouKnowContentLoader(":/content").loadFacts().value().empty()) << "the shipped facts decode";
}

TEST_F(FactsTest, PagingWrapsAroundAndSlides)
{
    auto& c = cardOver(3, true);
    EXPECT_EQ(c.form.get(), DidYouKnowCardModel::Form::expanded);
    c.showPreviousFact();
    EXPECT_TRUE(c.state->isTransitioning);
    EXPECT_EQ(c.state->textDragOffset, 500) << "backward slides out to the right";
    c.showNextFact(); // ignored while a change runs
    // A change takes 0.5 s: the text leaves during the first half, the index moves at 0.25 s, and
    // the transition ends after the second half.
    advance(0.25);
    EXPECT_EQ(index(), 2) << "previous from the first is the last";
    EXPECT_EQ(c.state->displayedFactIndex, 2);
    advance(0.25);
    EXPECT_FALSE(c.state->isTransitioning);
    c.showNextFact();
    EXPECT_EQ(c.state->textDragOffset, -500);
    advance(0.5);
    EXPECT_EQ(index(), 0) << "next from the last is the first";
    EXPECT_EQ(c.counterText(), "1/3");

    // Building this card destroys the one behind `c`, so `c` must not be used from here on.
    auto& one = cardOver(1, true);
    one.showNextFact();
    advance(0.5);
    EXPECT_EQ(index(), 0);
    EXPECT_FALSE(one.state->isTransitioning);
}

TEST_F(FactsTest, AutoAdvanceEveryTwentySecondsWhileExpanded)
{
    auto& c = cardOver(3, true);
    advance(19.9);
    EXPECT_EQ(index(), 0);
    // The timer fires at 20 s and the index follows half a slide later, at 20.25 s, which is the
    // sum of the two steps.
    advance(0.35);
    EXPECT_EQ(index(), 1);
    // A manual change restarts the count one second after it began.
    advance(10);
    c.showNextFact();
    advance(1);
    EXPECT_EQ(index(), 2);
    // The manual change came at 30.25 s, so the new count starts at 31.25 s. The clock now stands
    // at 51.15 s; a timer still running from its tick at 20 s would have paged at 40 s.
    advance(19.9);
    EXPECT_EQ(index(), 2);
    advance(0.35);
    EXPECT_EQ(index(), 0);

    // The title button collapses and stops it; expanding starts it again and is stored.
    c.titleTapped();
    EXPECT_EQ(c.form.get(), DidYouKnowCardModel::Form::collapsed);
    EXPECT_FALSE(UserDefaults::standard().boolForKey(DidYouKnowCardModel::expandedKey));
    advance(60);
    EXPECT_EQ(index(), 0);
    c.expandCard();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(DidYouKnowCardModel::expandedKey));
    advance(20.3);
    EXPECT_EQ(index(), 1);
    c.onDisappear();
    advance(60);
    EXPECT_EQ(index(), 1);
}

TEST_F(FactsTest, DragsAndTaps)
{
    auto& c = cardOver(3, true);
    struct Drag {
        double dx;
        double dy;
        int index;
        bool collapsed;
    };
    // The rows run in order on one card, so each expected index builds on the row before: 0, 1, 0,
    // 0, 1, 1, 1. Across is judged before down, and both limits must be exceeded, not just
    // reached.
    const Drag drags[] = {
        {80, 5, 0, false}, // exactly 80 across springs back
        {-81, 0, 1, false}, // leftward: next
        {81, 0, 0, false}, // rightward: previous
        {5, 30, 0, false}, // exactly 30 down keeps it open
        {-90, 200, 1, false}, // mostly down, but more than 80 across: pages
        {5, 31, 1, true}, // down: collapses
        {-200, 0, 1, true}, // collapsed: drags do nothing
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << d.dx << "," << d.dy);
        c.dragChanged(d.dx);
        c.dragEnded(d.dx, d.dy);
        // Lets the slide finish; a change still running would make the card ignore the next row's
        // paging.
        advance(0.5);
        EXPECT_EQ(index(), d.index);
        EXPECT_EQ(c.state->isCollapsed, d.collapsed);
        EXPECT_EQ(c.state->textDragOffset, 0);
    }
    // A background tap only ever collapses: on a collapsed card it changes nothing.
    c.backgroundTapped();
    EXPECT_TRUE(c.state->isCollapsed);
    c.expandCard();
    c.backgroundTapped();
    EXPECT_TRUE(c.state->isCollapsed);
}

TEST_F(FactsTest, StoredExpansionAndEmptyLists)
{
    // Set up by hand because cardOver() would store a choice, and this part needs none stored.
    write(factsFile({}));
    load();
    card = std::make_unique<DidYouKnowCardModel>(*loader);
    card->onAppear();
    EXPECT_EQ(card->form.get(), DidYouKnowCardModel::Form::nothing);
    EXPECT_TRUE(card->state->isCollapsed) << "nothing stored: collapsed";
    card->showNextFact();
    EXPECT_FALSE(card->state->isTransitioning);

    // The list emptied while a change slides: the change lands on nothing instead of dividing by zero.
    auto& c = cardOver(2, true);
    c.showNextFact();
    loader->facts = std::vector<VoltaroFactModel> {};
    advance(2);
    EXPECT_EQ(index(), 0);
    EXPECT_EQ(c.form.get(), DidYouKnowCardModel::Form::nothing);
    EXPECT_FALSE(c.isAutoAdvancing());

    // The error form retries; the fallback fact is not shown while the error stands.
    QFile::remove(tempPath() + "/did_you_know_facts.json");
    // load() also drops the card built on the old loader, so a new card is made below.
    load();
    card = std::make_unique<DidYouKnowCardModel>(*loader);
    card->onAppear();
    EXPECT_EQ(card->form.get(), DidYouKnowCardModel::Form::error);
    write(factsFile({fact("a", "red")}));
    card->retryLoading();
    EXPECT_EQ(card->form.get(), DidYouKnowCardModel::Form::loading);
    // The retry only switches to the loading form; the file is read in the pending work run here.
    runPending();
    EXPECT_EQ(card->form.get(), DidYouKnowCardModel::Form::expanded) << "the stored expansion";
}

} // namespace
} // namespace voltaro::test
