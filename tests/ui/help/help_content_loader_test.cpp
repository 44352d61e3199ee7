/*
 * Tests how the help file and the optional release notes become one sorted list of sections, and
 * what is published when either cannot be read. Each test writes the files into its temporary
 * folder, builds a loader and runs the pending work, then reads sections, error and loading flag.
 * A broken help file replaces everything by a fallback section, while broken release notes only
 * cost their own section and a log line. The fixture therefore captures the logger's output next
 * to the loader's results. Two tests read the shipped content instead of written files.
 */
#include "common/voltaro_logger.h"
#include "support/virtual_time.h"
#include "ui/help/help_content_loader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

// `order` is pasted in as raw JSON, so a caller can pass "1" with its quotes to get text where a
// number belongs. `extra` follows the cards and needs its own leading comma.
QByteArray section(const char* id, const char* order, const char* extra = "")
{
    return QByteArray("{\"id\":\"") + id + "\",\"title\":\"T " + id + "\",\"systemImage\":\"s\",\"gradient\":[],"
        + "\"order\":" + order + ",\"cards\":[]" + extra + "}";
}

QByteArray helpFile(const QList<QByteArray>& sections)
{
    return "{\"version\":\"1\",\"lastUpdated\":\"x\",\"sections\":[" + sections.join(',') + "]}";
}

// Holds the odd cases on purpose: an unknown key, a style in the wrong letter case, a group
// without items and a style that does not exist.
const QByteArray kNotes = R"({"version":"1","date":"d","unknownKey":1,"groups":[
    {"title":"New","style":"success","items":["A","B"]},
    {"title":"Fixed","style":"Warning","items":[]},
    {"title":"Other","style":"caution","items":["C"]}]})";

// Keeps only important lines of the ui category, so other logging cannot disturb the counts. The
// list grows over the whole test and is not cleared by load().
class HelpContentTest : public VirtualTimeTest {
protected:
    HelpContentTest()
    {
        VoltaroLogger::resetForTesting(false);
        VoltaroLogger::setLineSinkForTesting([this](LogLevel level, LogCategory category, const QString& line) {
            if (level == LogLevel::important && category == LogCategory::ui)
                logged << line;
        });
    }
    // The sink captures `this`, so it has to go before the members do; a destructor's body runs
    // ahead of their destruction.
    ~HelpContentTest() override { VoltaroLogger::resetForTesting(); }

    void write(const QString& name, const QByteArray& text)
    {
        QFile f(tempPath() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Returns after the load has ended. The old loader is destroyed here, along with references
    // into it.
    HelpContentLoader& load()
    {
        loader = std::make_unique<HelpContentLoader>(tempPath());
        runPending();
        return *loader;
    }
    QStringList ids() const
    {
        QStringList result;
        for (const auto& s : loader->sections.get())
            result << s.id;
        return result;
    }

    std::unique_ptr<HelpContentLoader> loader;
    QStringList logged;
};

TEST_F(HelpContentTest, SectionsAreSortedWithWhatsNewAmongThem)
{
    // Sorted by number, b (1) comes before a (3). The equal orders of c and d keep their file
    // order, and the release notes fall between 6 and 9.
    write("help_content.json",
        helpFile({section("a", "3"), section("b", "1"), section("c", "6"), section("d", "6"), section("e", "9")}));
    write("release_notes.json", kNotes);
    auto& l = load();
    EXPECT_FALSE(l.isLoading.get());
    EXPECT_FALSE(l.error.get());
    EXPECT_EQ(ids(), (QStringList {"b", "a", "c", "d", "releaseNotes", "e"}));

    const HelpSectionData& notes = l.sections.get()[4];
    EXPECT_EQ(notes.title, "What's New");
    EXPECT_EQ(notes.gradient, (std::vector {ContentColor::purple, ContentColor::pink}));
    // Each group becomes one card, numbered by its position. The group without items keeps its
    // card, with empty content.
    ASSERT_EQ(notes.cards.size(), 3u);
    EXPECT_EQ(notes.cards[0].id, "release-notes-0");
    EXPECT_EQ(notes.cards[2].id, "release-notes-2");
    EXPECT_EQ(notes.cards[0].content, "• A\n• B");
    EXPECT_EQ(notes.cards[0].style, HelpCardStyle::success);
    EXPECT_EQ(notes.cards[1].content, "");
    EXPECT_EQ(notes.cards[1].style, HelpCardStyle::info) << "styles match case-sensitively";
    // With the release notes found and decoded there is nothing to report.
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(HelpContentTest, CardsStylesColoursAndSubsections)
{
    write("help_content.json",
        helpFile({R"({"id":"s","title":"S","systemImage":"x",
        "gradient":["GREEN","grey","Secondary",""],"order":0,"subsections":null,"cards":[
          {"id":"c1","title":"C","content":"x","style":"warning","subsections":[)"
            + section("inner", "5",
                R"(,"subsections":[{"id":"deep","title":"D","systemImage":"y","gradient":[],"order":1,"cards":[]}])")
            + R"(]},
          {"id":"c2","title":"C","content":"x","style":"","subsections":null}]})"}));
    auto& l = load();
    ASSERT_EQ(l.sections->size(), 1u) << l.error->value_or("").toStdString();
    const HelpSectionData& s = l.sections.get()[0];
    // Letter case does not matter and unknown names become blue. "Secondary" is kept as a colour
    // of its own here, unlike in the facts file, where it turns blue.
    EXPECT_EQ(s.gradient,
        (std::vector {ContentColor::green, ContentColor::blue, ContentColor::secondary, ContentColor::blue}));
    // A null list of subsections reads as an empty one, and so does a list left out, as in the
    // sections built by section().
    EXPECT_TRUE(s.subsections.empty());
    EXPECT_EQ(s.cards[0].style, HelpCardStyle::warning);
    ASSERT_EQ(s.cards[0].subsections.size(), 1u);
    EXPECT_EQ(s.cards[0].subsections[0].subsections[0].id, "deep");
    EXPECT_EQ(s.cards[1].style, HelpCardStyle::info);
    EXPECT_TRUE(s.cards[1].subsections.empty());
    // The absent release notes are logged, but they are no error for the reader.
    EXPECT_EQ(logged.size(), 1) << "no release notes file";
    EXPECT_EQ(
        logged.value(0).contains("Release notes not found in the program's resources — Help will render without them"),
        true);
}

TEST_F(HelpContentTest, ABrokenHelpFileGivesTheFallbackAndTheError)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        const char* errorContains;
    };
    const Case cases[] = {
        {"missing", std::nullopt,
            "Failed to load help content: help_content.json not found in the program's resources"},
        {"not JSON", QByteArray("{\"version\":"), "Failed to load help content: malformed JSON"},
        {"order missing", helpFile({R"({"id":"a","title":"t","systemImage":"s","gradient":[],"cards":[]})"}),
            "order: missing required key"},
        {"order as text", helpFile({section("a", "\"1\"")}), "order: expected an integer"},
        {"no lastUpdated", QByteArray(R"({"version":"1","sections":[]})"), "lastUpdated: missing required key"},
        {"card without style", helpFile({R"({"id":"a","title":"t","systemImage":"s","gradient":[],"order":1,
            "cards":[{"id":"c","title":"t","content":"x"}]})"}),
            "style: missing required key"},
    };
    // Good release notes are there in every case, yet the only section left is the fallback: they
    // are not added to a help file that failed.
    write("release_notes.json", kNotes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the case before must go, or a case without text would read it.
        QFile::remove(tempPath() + "/help_content.json");
        if (c.file)
            write("help_content.json", *c.file);
        auto& l = load();
        EXPECT_FALSE(l.isLoading.get());
        ASSERT_TRUE(l.error->has_value());
        EXPECT_TRUE(l.error.get()->startsWith("Failed to load help content: ")) << l.error.get()->toStdString();
        EXPECT_TRUE(l.error.get()->contains(c.errorContains)) << l.error.get()->toStdString();
        ASSERT_EQ(ids(), QStringList {"fallback"});
        const HelpCardData& card = l.sections.get()[0].cards.at(0);
        EXPECT_EQ(card.title, "Content Loading Error");
        EXPECT_EQ(card.style, HelpCardStyle::warning);
    }
    // Reads and returns the sections directly, without publishing them or waiting for pending
    // work.
    const auto shipped = HelpContentLoader(HelpContentLoader::defaultContentFolder()).loadHelpSections();
    EXPECT_TRUE(shipped.ok() && !shipped.value().empty()) << "the shipped help decodes";
}

// The shipped help tells what this program does: it connects by itself and shows no list of
// dongles to click, and it is used with a keyboard and a pointer, not by touch.
TEST_F(HelpContentTest, TheShippedHelpAsksForNothingTheProgramDoesNotShow)
{
    const auto shipped = HelpContentLoader(HelpContentLoader::defaultContentFolder()).loadHelpSections();
    ASSERT_TRUE(shipped.ok());
    QStringList texts;
    // A named std::function, because the lambda calls itself. It goes down both ways a section can
    // nest: through a card's subsections and through the section's own.
    std::function<void(const std::vector<HelpSectionData>&)> collect = [&](const auto& sections) {
        for (const HelpSectionData& section : sections)
            for (const HelpCardData& card : section.cards) {
                texts << card.title + QStringLiteral(": ") + card.content;
                collect(card.subsections);
            }
        for (const HelpSectionData& section : sections)
            collect(section.subsections);
    };
    collect(shipped.value());
    // Without any text the loop below would pass having checked nothing.
    ASSERT_FALSE(texts.isEmpty());
    // "tap" has to stand as a whole word, so "tape" is fine, while "swipe" also catches "swipes"
    // and "swiped". Letter case is ignored.
    static const QRegularExpression absent(QStringLiteral(R"(device list|click it to connect|\btap\b|\bswipe)"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& text : texts)
        EXPECT_FALSE(absent.match(text).hasMatch()) << text.toStdString();
}

TEST_F(HelpContentTest, ReleaseNotesAreOptional)
{
    // A help file with no sections is valid: an empty list without an error, not the fallback.
    write("help_content.json", helpFile({}));
    auto& l = load();
    EXPECT_TRUE(l.sections->empty());
    EXPECT_FALSE(l.error.get());
    EXPECT_FALSE(l.isLoading.get());

    write("release_notes.json", R"({"version":"1","date":"d","groups":[{"title":"x","style":"info"}]})");
    load();
    EXPECT_TRUE(ids().isEmpty());
    // The first load logged the absent file and the second the group without "items". The count
    // covers both, as the list runs on across loads.
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[1].contains("Release notes failed to decode (")) << logged[1].toStdString();
    EXPECT_TRUE(logged[1].contains(") — Help will render without them"));

    write("release_notes.json", R"({"version":"1","date":"d","groups":[]})");
    load();
    // Notes without groups still decode, so they give their section, only with no cards in it.
    ASSERT_EQ(ids(), QStringList {"releaseNotes"});
    EXPECT_TRUE(loader->sections.get()[0].cards.empty());
}

TEST_F(HelpContentTest, ARetryShowsLoadingUntilTheNewResult)
{
    auto& l = load();
    ASSERT_TRUE(l.error->has_value());
    write("help_content.json", helpFile({section("a", "1")}));
    // The test raises the loading flag and clears the error itself before it asks for the load, as
    // a retry would.
    l.isLoading = true;
    l.error = std::nullopt;
    l.loadContent();
    EXPECT_TRUE(l.isLoading.get());
    // The old sections stay in place until the new result replaces them, so the list does not go
    // empty in between.
    EXPECT_EQ(ids(), QStringList {"fallback"});
    runPending();
    EXPECT_FALSE(l.isLoading.get());
    EXPECT_EQ(ids(), QStringList {"a"});

    // A loader released before its load ends publishes nothing (and does not crash).
    loader->loadContent();
    // Destroys the loader while its load is still pending; running that work afterwards must not
    // touch it. `l` is dead from here on.
    loader.reset();
    runPending();
}

TEST_F(HelpContentTest, TheShippedContentDecodes)
{
    // The shared loader reads the shipped content, not the temporary folder, so no file is written
    // first.
    auto& l = HelpContentLoader::shared();
    runPending();
    ASSERT_FALSE(l.error.get()) << l.error.get()->toStdString();
    ASSERT_GE(l.sections->size(), 3u);
    EXPECT_EQ(l.sections.get()[0].id, "gettingStarted");
    bool whatsNew = false;
    for (const auto& s : l.sections.get())
        whatsNew = whatsNew || (s.id == "releaseNotes" && !s.cards.empty());
    EXPECT_TRUE(whatsNew);
    EXPECT_TRUE(logged.isEmpty());
}

} // namespace
} // namespace voltaro::test
