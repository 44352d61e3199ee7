/*
 * Checks the state behind the help browser without widgets: which section is current, which cards
 * are open, how deep the reader is in subsections and whether the category column is wide. Each
 * test writes a help file, builds a loader and a model over it, and decides itself when the load
 * finishes by running the pending work. That makes the order of onAppear() and the end of the load
 * part of what is tested. Taps are plain method calls, and results are read back from the model's
 * one state value.
 */
#include "support/virtual_time.h"
#include "ui/help/help_browser_model.h"

#include <QFile>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

// Sections "intro" (first), "gettingStarted", "more"; the card "open" of "intro" leads to the
// subsection "sub", whose card "deeper" leads to "sub2". Both "intro" and "sub" hold a card "shared".
const QByteArray kHelp = R"({"version":"1","lastUpdated":"x","sections":[
  {"id":"gettingStarted","title":"Start","systemImage":"s","gradient":[],"order":2,"cards":[]},
  {"id":"more","title":"More","systemImage":"s","gradient":[],"order":3,"cards":[]},
  {"id":"intro","title":"Intro","systemImage":"s","gradient":[],"order":1,"cards":[
    {"id":"plain","title":"P","content":"x","style":"info"},
    {"id":"shared","title":"S","content":"x","style":"info","subsections":[
      {"id":"x","title":"X","systemImage":"s","gradient":[],"order":0,"cards":[]}]},
    {"id":"open","title":"O","content":"x","style":"info","subsections":[
      {"id":"sub","title":"Sub","systemImage":"sym","gradient":[],"order":0,"cards":[
        {"id":"shared","title":"S2","content":"x","style":"info","subsections":[]},
        {"id":"deeper","title":"D","content":"x","style":"info","subsections":[
          {"id":"sub2","title":"Sub2","systemImage":"s","gradient":[],"order":0,"cards":[]}]}]}]}]}]})";

class HelpBrowserTest : public VirtualTimeTest {
protected:
    // Leaves the load pending, so a test can look at the loading state or call onAppear() before
    // the sections arrive.
    void loadHelp(const QByteArray& text = kHelp)
    {
        QFile f(tempPath() + "/help_content.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Closed by hand because the loader is built while `f` is still in scope, and unflushed
        // bytes would not be in the file yet.
        f.close();
        loader = std::make_unique<HelpContentLoader>(tempPath());
        model = std::make_unique<HelpBrowserModel>(*loader);
    }
    // The reference points into the loader's current list, so it must not be kept across a reload.
    // An unknown id throws, which fails the test instead of handing back nothing.
    const HelpSectionData& section(const QString& id)
    {
        for (const auto& s : loader->sections.get())
            if (s.id == id)
                return s;
        throw std::runtime_error("no section");
    }
    const HelpCardData& card(const HelpSectionData& s, const QString& id)
    {
        for (const auto& c : s.cards)
            if (c.id == id)
                return c;
        throw std::runtime_error("no card");
    }
    // Gives an empty string when the model has no current section.
    QString current() const
    {
        auto s = model->currentSection();
        return s ? s->id : QString();
    }
    const HelpBrowserModel::State& state() const { return model->state.get(); }

    std::unique_ptr<HelpContentLoader> loader;
    // Built on a reference to the loader, and declared after it so that it is destroyed first.
    std::unique_ptr<HelpBrowserModel> model;
};

TEST_F(HelpBrowserTest, TheFirstSectionIsChosenOnAppearanceOnceLoaded)
{
    loadHelp();
    model->onAppear(); // still loading: the selection stays
    EXPECT_EQ(model->body(), HelpBrowserModel::Body::loading);
    runPending();
    // No choice was made, because there were no sections when the view appeared; the id selected
    // from the start simply begins to match once the list is there.
    EXPECT_EQ(current(), "gettingStarted") << "found by id when the load ends";

    loadHelp();
    runPending();
    model->onAppear();
    EXPECT_EQ(current(), "intro") << "the lowest order wins over gettingStarted";
    EXPECT_TRUE(state().isCategoriesExpanded);
    // A tap on the column toggles its width, here from wide to narrow.
    model->columnTapped();
    EXPECT_FALSE(state().isCategoriesExpanded);
    model->onAppear();
    EXPECT_TRUE(state().isCategoriesExpanded) << "wide on every appearance";
}

TEST_F(HelpBrowserTest, ChipsAndTheColumn)
{
    loadHelp();
    runPending();
    model->onAppear();
    // A chip that is not the first one chooses its section whatever the width, and narrows the
    // column.
    model->chipTapped("more");
    EXPECT_EQ(current(), "more");
    EXPECT_FALSE(state().isCategoriesExpanded);
    model->chipTapped("intro"); // the first chip on a narrow column only widens it
    EXPECT_EQ(current(), "more");
    EXPECT_TRUE(state().isCategoriesExpanded);
    model->chipTapped("gettingStarted");
    EXPECT_EQ(current(), "gettingStarted");
    EXPECT_FALSE(state().isCategoriesExpanded);

    // The chosen chip again on a wide column closes cards, leaves subsections, narrows.
    model->chipTapped("intro");
    model->columnTapped();
    model->toggleCard(card(section("intro"), "open"));
    model->openSubsection(card(section("intro"), "open").subsections[0]);
    // Opening the subsection narrowed the column, and the first chip on a narrow column would only
    // widen it. Widening it here lets the next tap do its full work.
    model->columnTapped();
    ASSERT_TRUE(state().isCategoriesExpanded);
    model->chipTapped("intro");
    EXPECT_EQ(current(), "intro");
    EXPECT_TRUE(state().expandedCards.isEmpty());
    EXPECT_TRUE(state().navigationStack.empty());
    EXPECT_FALSE(state().isCategoriesExpanded);
}

TEST_F(HelpBrowserTest, CardsAndSubsections)
{
    loadHelp();
    runPending();
    model->onAppear();
    const HelpSectionData& intro = section("intro");
    model->toggleCard(card(intro, "plain"));
    EXPECT_TRUE(state().expandedCards.isEmpty()) << "a card without subsections does not open";
    // Opening a second card does not close the first: both ids stay in the set.
    model->toggleCard(card(intro, "shared"));
    model->toggleCard(card(intro, "open"));
    EXPECT_EQ(state().expandedCards, (QSet<QString> {"shared", "open"}));

    ASSERT_TRUE(state().isCategoriesExpanded);
    // A copy, so it does not depend on the loader's list staying as it is.
    const HelpSectionData sub = card(intro, "open").subsections[0];
    model->openSubsection(sub);
    EXPECT_EQ(current(), "sub");
    EXPECT_FALSE(state().isCategoriesExpanded) << "a subsection narrows the column";
    // Open cards are remembered by id alone. "shared" was opened in "intro", so the card of that
    // id inside "sub" counts as open too.
    EXPECT_TRUE(model->isExpanded(sub.cards[0])) << "same id, same open state";
    model->openSubsection(sub.cards[1].subsections[0]);
    EXPECT_EQ(current(), "sub2");
    // Two subsections deep, the column is narrow. It is widened first so that the way back can be
    // seen to keep the width, and that one call leaves both levels at once.
    model->columnTapped();
    model->returnToCategories();
    EXPECT_EQ(current(), "intro");
    EXPECT_TRUE(state().expandedCards.isEmpty());
    EXPECT_TRUE(state().isCategoriesExpanded) << "the way back leaves the width alone";

    // An unknown id is accepted as the selection but matches no section; the model does not fall
    // back to the first one.
    model->selectSection("nothing-like-this");
    EXPECT_FALSE(model->currentSection().has_value());
}

TEST_F(HelpBrowserTest, RetryAndTheVersionStrip)
{
    loader = std::make_unique<HelpContentLoader>(tempPath()); // no file
    model = std::make_unique<HelpBrowserModel>(*loader);
    runPending();
    EXPECT_EQ(model->body(), HelpBrowserModel::Body::error);
    // Replaces the loader as well as the model, so this load starts afresh rather than as a retry.
    loadHelp();
    runPending();
    EXPECT_EQ(model->body(), HelpBrowserModel::Body::browser);
    model->retryLoading();
    // Loading shows at once, although the sections of the last load are still good.
    EXPECT_EQ(model->body(), HelpBrowserModel::Body::loading);
    runPending();
    EXPECT_EQ(model->body(), HelpBrowserModel::Body::browser);

    model->showSupportForm();
    EXPECT_TRUE(state().showingSupportForm);
    model->dismissSupportForm();
    EXPECT_FALSE(state().showingSupportForm);

    EXPECT_EQ(HelpBrowserModel::versionStripText(QString("2.4.1")), "Voltaro for Linux, v. 2.4.1");
    // The version goes in exactly as given, so its leading space adds to the one after "v.". Only
    // text that is blank throughout, or no version, turns into the dash.
    EXPECT_EQ(HelpBrowserModel::versionStripText(QString(" 2.4.1 ")), "Voltaro for Linux, v.  2.4.1 ");
    EXPECT_EQ(HelpBrowserModel::versionStripText(QString(" \n")), "Voltaro for Linux, v. —");
    EXPECT_EQ(HelpBrowserModel::versionStripText(std::nullopt), "Voltaro for Linux, v. —");
}

} // namespace
} // namespace voltaro::test
