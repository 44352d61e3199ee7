// The widget-free parts of the control screen: the slider's input rules, the section order with
// its repair, keyboard moves and drag-reorder, and the card area's frames.
#include "platform/storage/user_defaults.h"
#include "support/virtual_time.h"
#include "ui/control/control_cards_layout.h"
#include "ui/control/control_section_order.h"
#include "ui/control/slider/charge_limit_slider_input.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// ---- Slider input ----

struct SliderHarness {
    SliderHarness(float start, float step)
        : value(start)
    {
        input.value = [this] { return value; };
        input.setValue = [this](float v) {
            value = v;
            calls.push_back("value " + std::to_string(static_cast<int>(v)));
        };
        input.onEditingChanged = [this](bool on) { calls.push_back(on ? "begin" : "end"); };
        input.onValueChanged = [this] { calls.push_back("changed"); };
        input.onEditingCancelled = [this] { calls.push_back("cancelled"); };
        input.step = step;
        input.trackHeight = 200; // half the thumb is 28.5 px
    }
    float value;
    std::vector<std::string> calls;
    ChargeLimitSliderInput input;
};

TEST(ChargeLimitSliderInputTest, PressRuleAndDrag)
{
    const struct {
        double x; // on a 400 px track, the thumb at 80 % stands at 320
        bool accepted;
        int valueAfterPress;
    } presses[] = {
        {340, true, 80}, // on the thumb: grabbed where it is
        {288, true, 72}, // beside it, within a tenth of the track: jumps under the pointer
        {270, false, 80}, // too far
        {380, false, 80},
    };
    for (const auto& c : presses) {
        SliderHarness s(80, 1);
        EXPECT_EQ(s.input.press(c.x, 400), c.accepted) << c.x;
        EXPECT_EQ(s.value, c.valueAfterPress) << c.x;
        EXPECT_EQ(s.input.isDragging(), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(s.calls.empty());
        }
    }

    SliderHarness s(80, 1);
    ASSERT_TRUE(s.input.press(320, 400));
    s.input.move(280, 400);
    s.input.release(280, 400);
    EXPECT_EQ(s.calls, (std::vector<std::string> {"begin", "value 70", "changed", "end", "changed"}));
    s.calls.clear();
    s.input.release(10, 400); // no drag: nothing
    s.input.cancel();
    EXPECT_TRUE(s.calls.empty());
}

TEST(ChargeLimitSliderInputTest, SnappingAtStepFive)
{
    const struct {
        double x;
        int expected;
    } cases[] = {{396, 100} /* raw 99 */, {388, 95} /* raw 97 */, {330, 85} /* raw 82.5 rounds up */, {0, 0}};
    for (const auto& c : cases) {
        SliderHarness s(100, 5);
        ASSERT_TRUE(s.input.press(400, 400));
        s.input.move(c.x, 400);
        EXPECT_EQ(s.value, c.expected) << c.x;
    }
    SliderHarness s(83, 5);
    s.input.stepBy(1);
    EXPECT_EQ(s.value, 90);
    s.input.stepBy(-1);
    EXPECT_EQ(s.value, 85);
}

TEST(ChargeLimitSliderInputTest, ScrollStepsEveryEightPoints)
{
    SliderHarness s(50, 1);
    s.input.scroll(7);
    EXPECT_EQ(s.value, 50);
    s.input.scroll(2);
    EXPECT_EQ(s.value, 51); // one point carried over
    s.input.scroll(7);
    EXPECT_EQ(s.value, 52);
    s.input.scroll(-16);
    EXPECT_EQ(s.value, 50);
    EXPECT_EQ(
        s.calls, (std::vector<std::string> {"value 51", "changed", "value 52", "changed", "value 50", "changed"}));

    // A press clears what was carried over.
    s.input.scroll(7);
    ASSERT_TRUE(s.input.press(200, 400));
    s.input.release(200, 400);
    s.calls.clear();
    s.input.scroll(2);
    EXPECT_TRUE(s.calls.empty());
}

TEST(ChargeLimitSliderInputTest, StepsReportAsOneEditAndStopAtTheBounds)
{
    SliderHarness s(99, 1);
    s.input.stepBy(1);
    EXPECT_EQ(s.calls, (std::vector<std::string> {"begin", "value 100", "end", "changed"}));
    s.calls.clear();
    s.input.stepBy(1);
    s.input.jumpTo(100);
    EXPECT_TRUE(s.calls.empty());
    s.input.jumpTo(0);
    EXPECT_EQ(s.value, 0);
    // While a drag holds the thumb, steps and scrolls are ignored.
    ASSERT_TRUE(s.input.press(0, 400));
    s.input.stepBy(1);
    s.input.scroll(80);
    EXPECT_EQ(s.value, 0);
    s.input.cancel();
    EXPECT_EQ(s.calls.back(), "cancelled");
}

// ---- Section order ----

using S = SectionType;

class SectionOrderTest : public test::VirtualTimeTest {
protected:
    static DefaultsValue stored(std::initializer_list<const char*> names)
    {
        DefaultsValue::Array array;
        for (const char* name : names)
            array.emplace_back(QString::fromLatin1(name));
        return array;
    }
    std::vector<S> storedOrder() const
    {
        std::vector<S> result;
        if (const auto array = UserDefaults::standard().arrayForKey(ControlSectionOrder::storeKey))
            for (const auto& v : *array)
                result.push_back(*Sections::fromRawValue(*v.as<QString>()));
        return result;
    }
    ControlSectionOrder order;
};

TEST_F(SectionOrderTest, StoredOrdersAreRepaired)
{
    const struct {
        const char* name;
        DefaultsValue value;
        std::optional<std::vector<S>> expected;
    } cases[] = {
        {"empty", stored({}), Sections::defaultOrder},
        {"unknown names", stored({"nothing", "else"}), Sections::defaultOrder},
        {"repeat and unknown", stored({"quickControls", "quickControls", "gone"}), Sections::defaultOrder},
        {"a custom order gets the missing kinds by their neighbours",
            stored({"statusCards", "quickControls", "batterySlider", "chargingStatus", "adBannerOrChargeDrop",
                "manualSwitch"}),
            std::vector<S> {S::statusCards, S::quickControls, S::batterySlider, S::chargingStatus, S::schedulerSummary,
                S::adBannerOrChargeDrop, S::carMode, S::manualSwitch, S::voltaroCloud, S::hardwareModeWarning,
                S::hardwareLimiterStatus, S::schedulerResumeSection, S::schedulerNotification, S::didYouKnow}},
        {"not an array", DefaultsValue(QStringLiteral("quickControls")), std::nullopt},
        {"a number among the names", DefaultsValue(DefaultsValue::Array {QStringLiteral("quickControls"), 3}),
            std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlSectionOrder::repaired(c.value), c.expected) << c.name;
}

TEST_F(SectionOrderTest, KeyboardMovesSwapBuiltNeighboursOfTheSameGroup)
{
    order.order = {S::quickControls, S::batterySlider, S::schedulerNotification, S::chargingStatus, S::carMode,
        S::manualSwitch, S::didYouKnow, S::hardwareModeWarning, S::hardwareLimiterStatus, S::schedulerResumeSection,
        S::statusCards, S::adBannerOrChargeDrop, S::voltaroCloud, S::schedulerSummary};
    order.rendered = {S::quickControls, S::batterySlider, S::schedulerNotification, S::chargingStatus, S::manualSwitch,
        S::didYouKnow};
    EXPECT_TRUE(order.moveSection(S::chargingStatus, -1));
    EXPECT_EQ(order.order[2], S::chargingStatus);
    EXPECT_EQ(storedOrder(), order.order);
    // carMode is not built: it keeps its slot while chargingStatus and manualSwitch trade places.
    EXPECT_TRUE(order.moveSection(S::chargingStatus, 1));
    EXPECT_TRUE(order.moveSection(S::chargingStatus, 1));
    EXPECT_EQ(std::vector<S>(order.order.begin() + 2, order.order.begin() + 6),
        (std::vector<S> {S::schedulerNotification, S::manualSwitch, S::carMode, S::chargingStatus}));
    // The last movable card cannot pass the facts card; the slider and the facts card never move.
    EXPECT_FALSE(order.moveSection(S::chargingStatus, 1));
    EXPECT_FALSE(order.moveSection(S::batterySlider, -1));
    EXPECT_FALSE(order.moveSection(S::didYouKnow, -1));
    EXPECT_FALSE(order.moveSection(S::schedulerNotification, -1)); // never into the top pair
    EXPECT_TRUE(order.moveSection(S::quickControls, 1)); // only with the slider
    EXPECT_EQ(order.order[1], S::quickControls);
    order.beginDrag(S::statusCards);
    EXPECT_FALSE(order.moveSection(S::manualSwitch, -1)); // refused during a drag
}

// In two columns a move goes to the next place as seen (down or up its column, from the foot of the
// left column to the head of the right one), whatever the cards between them in the order: the
// card and that neighbour change places on screen, and no other card moves.
TEST_F(SectionOrderTest, InTwoColumnsAMoveGoesToTheNextPlaceSeen)
{
    const ControlSectionOrder::LeftColumn columns
        = [](const std::vector<S>& cards) { return leftColumnSections(cards, true); };
    order.order = Sections::defaultOrder;
    order.rendered = {S::quickControls, S::batterySlider, S::chargingStatus, S::carMode, S::manualSwitch,
        S::voltaroCloud, S::statusCards, S::schedulerSummary, S::adBannerOrChargeDrop, S::didYouKnow};
    // Seen: chargingStatus, manualSwitch, statusCards on the left; carMode, voltaroCloud, the
    // summary and the charge drop on the right.
    const S cs = S::chargingStatus, ms = S::manualSwitch, sc = S::statusCards, cm = S::carMode, vc = S::voltaroCloud,
            sum = S::schedulerSummary, drop = S::adBannerOrChargeDrop;
    ASSERT_EQ(order.seenCards(columns), (std::vector<S> {cs, ms, sc, cm, vc, sum, drop}));
    const struct {
        S type;
        int offset;
        bool moves;
        std::vector<S> seen;
        std::set<S> left;
    } steps[] = {
        {ms, 1, true, {cs, sc, ms, cm, vc, sum, drop}, {cs, sc, ms}}, // down its column, over a right-hand card
        {ms, 1, true, {cs, sc, cm, ms, vc, sum, drop}, {cs, sc, cm}}, // the foot of the left, the head of the right
        {ms, -1, true, {cs, sc, ms, cm, vc, sum, drop}, {cs, sc, ms}},
        {ms, -1, true, {cs, ms, sc, cm, vc, sum, drop}, {cs, ms, sc}},
        {sum, 1, true, {cs, ms, sc, cm, vc, drop, sum}, {cs, ms, sc}}, // the summary moves alone in the order
        {vc, 1, true, {cs, ms, sc, cm, drop, vc, sum}, {cs, ms, sc}},
        {vc, 1, true, {cs, ms, sc, cm, drop, sum, vc}, {cs, ms, sc}}, // past the summary
        {sum, -1, true, {cs, ms, sc, cm, sum, drop, vc}, {cs, ms, sc}},
        {sum, -1, true, {cs, ms, sc, sum, cm, drop, vc}, {cs, ms, sc}},
        // The summary keeps to the charge drop's column: nothing crosses with it.
        {sum, -1, false, {cs, ms, sc, sum, cm, drop, vc}, {cs, ms, sc}},
        {sc, 1, false, {cs, ms, sc, sum, cm, drop, vc}, {cs, ms, sc}},
        {drop, 1, true, {cs, ms, sc, sum, cm, vc, drop}, {cs, ms, sc}},
        {drop, 1, false, {cs, ms, sc, sum, cm, vc, drop}, {cs, ms, sc}}, // the last card seen
        {cs, -1, false, {cs, ms, sc, sum, cm, vc, drop}, {cs, ms, sc}}, // the first
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Sections::rawValue(step.type).toStdString() + (step.offset > 0 ? " down" : " up"));
        const auto before = order.order;
        EXPECT_EQ(order.moveSection(step.type, step.offset, columns), step.moves);
        EXPECT_EQ(order.seenCards(columns), step.seen);
        std::vector<S> cards;
        for (S c : order.order)
            if (!Sections::isTopPair(c) && c != S::didYouKnow)
                cards.push_back(c);
        std::set<S> left;
        for (S c : leftColumnSections(cards, true))
            if (order.rendered.count(c))
                left.insert(c);
        EXPECT_EQ(left, step.left);
        EXPECT_EQ(storedOrder(), order.order);
        if (!step.moves) {
            EXPECT_EQ(order.order, before);
        }
    }
}

TEST_F(SectionOrderTest, DragReordersWithLockedBoundsAndCancelsOffTarget)
{
    order.order = {S::quickControls, S::batterySlider, S::hardwareModeWarning, S::chargingStatus, S::statusCards,
        S::hardwareLimiterStatus, S::schedulerResumeSection, S::schedulerNotification, S::adBannerOrChargeDrop,
        S::carMode, S::manualSwitch, S::voltaroCloud, S::schedulerSummary, S::didYouKnow};
    order.rendered = {S::hardwareModeWarning, S::chargingStatus, S::statusCards, S::quickControls};
    order.viewport = QRectF(0, 100, 400, 500);
    order.frames[S::hardwareModeWarning] = QRectF(0, 100, 400, 100);
    order.frames[S::chargingStatus] = QRectF(0, 210, 400, 100);
    order.frames[S::statusCards] = QRectF(0, 320, 400, 100);
    order.frames[S::quickControls] = QRectF(0, 0, 400, 90);
    const auto cards = [&] { return std::vector<S>(order.order.begin() + 2, order.order.begin() + 5); };

    // Before any viewport is known nothing in the card group is under the pointer.
    ControlSectionOrder fresh;
    fresh.rendered = order.rendered;
    fresh.frames = order.frames;
    EXPECT_FALSE(fresh.sectionUnder(QPointF(10, 150), S::chargingStatus));

    order.updateDrag(S::hardwareModeWarning, QPointF(10, 150)); // starts, over itself
    ASSERT_TRUE(order.drag);
    order.updateDrag(S::hardwareModeWarning, QPointF(10, 250));
    EXPECT_EQ(cards(), (std::vector<S> {S::chargingStatus, S::hardwareModeWarning, S::statusCards}));
    EXPECT_EQ(order.drag->lockedBounds, QRectF(0, 210, 400, 100));
    order.updateDrag(S::hardwareModeWarning, QPointF(10, 300)); // still inside the lock: nothing
    EXPECT_EQ(cards()[1], S::hardwareModeWarning);
    order.updateDrag(S::chargingStatus, QPointF(10, 350)); // another handle changes nothing
    order.updateDrag(S::hardwareModeWarning, QPointF(10, 350));
    EXPECT_EQ(cards(), (std::vector<S> {S::chargingStatus, S::statusCards, S::hardwareModeWarning}));
    order.updateDrag(S::hardwareModeWarning, QPointF(10, 50)); // over the top pair: the lock goes
    EXPECT_FALSE(order.drag->lockedBounds);

    order.endDrag(S::hardwareModeWarning, QPointF(10, 350)); // over a card: kept and stored
    EXPECT_FALSE(order.drag);
    EXPECT_EQ(storedOrder(), order.order);

    const auto before = order.order;
    order.updateDrag(S::statusCards, QPointF(10, 150));
    order.endDrag(S::statusCards, QPointF(10, 205)); // in the gap: the old order comes back
    EXPECT_EQ(order.order, before);
    order.updateDrag(S::statusCards, QPointF(10, 150));
    order.cancelDrag(); // Escape, a lost grab or the screen going away
    EXPECT_EQ(order.order, before);
    EXPECT_FALSE(order.drag);
}

TEST_F(SectionOrderTest, LoadKeepsTheOrderForUnusableValues)
{
    UserDefaults::standard().set(ControlSectionOrder::storeKey, QStringLiteral("statusCards"));
    order.order = {S::didYouKnow};
    order.load();
    EXPECT_EQ(order.order, std::vector<S> {S::didYouKnow});
    UserDefaults::standard().set(ControlSectionOrder::storeKey, stored({"didYouKnow", "quickControls"}));
    order.load();
    EXPECT_EQ(order.order.front(), S::didYouKnow);
    EXPECT_EQ(order.order.size(), 14u);
}

// ---- Card area ----

TEST(ControlCardsGeometryTest, ColumnsFootersAndTheStretchCard)
{
    ControlCardsGeometry rules {2, 8, 0, 12};
    const std::vector<ControlCardPlacement> placements
        = {{0, false}, {1, false}, {0, false}, {1, true}, {1, false}, {std::nullopt, false}, {0, false}};
    const std::vector<double> heights = {100, 50, 60, 40, 0, 30, 0};
    const auto result = rules.frames(
        placements, [&](std::size_t i, double) { return heights[i]; }, 412);
    // Columns are 200 wide; the left one ends at 168, the right at 98 before the stretch.
    EXPECT_EQ(result.frames[0], QRectF(0, 0, 200, 100));
    EXPECT_EQ(result.frames[1], QRectF(212, 0, 200, 50));
    EXPECT_EQ(result.frames[2], QRectF(0, 108, 200, 60));
    EXPECT_EQ(result.frames[3], QRectF(212, 58, 200, 110)); // stretched by 70 to end at 168
    EXPECT_TRUE(result.frames[4].isEmpty()); // empty cards take no room
    EXPECT_EQ(result.frames[5], QRectF(0, 176, 412, 30)); // the footer spans both columns
    EXPECT_EQ(result.height, 206);

    // One column with a minimum height: the stretch card reaches it.
    ControlCardsGeometry one {1, 10, 300, 12};
    const auto single = one.frames(
        {{0, false}, {0, true}}, [](std::size_t, double) { return 50.0; }, 300);
    EXPECT_EQ(single.frames[1], QRectF(0, 60, 300, 240));
    EXPECT_EQ(single.height, 300);
    EXPECT_EQ(ControlCardsGeometry({2, 8, 0, 12}).columnWidth(5), 0);
}

TEST(ControlCardsGeometryTest, TheLayoutPlacesCardsInsideItsMargins)
{
    QWidget area;
    auto* layout = new ControlCardsLayout(&area);
    layout->setGeometryRules({2, 8, 0, 12});
    auto* left = new QWidget(&area);
    auto* right = new QWidget(&area);
    for (QWidget* card : {left, right})
        card->setFixedHeight(40);
    layout->addCard(left, {0, false});
    layout->addCard(right, {1, false});
    layout->setContentsMargins(8, 4, 18, 6);
    layout->setGeometry(QRect(0, 0, 430, 200));
    // 430 less the margins leaves 404: two columns of 196 with 12 between them.
    EXPECT_EQ(left->geometry(), QRect(8, 4, 196, 40));
    EXPECT_EQ(right->geometry(), QRect(216, 4, 196, 40));
    EXPECT_LE(right->geometry().right(), 430 - 18);
    EXPECT_EQ(layout->heightForWidth(430), 4 + 40 + 6);
}

TEST(ControlCardsGeometryTest, LeftColumnAssignment)
{
    std::vector<S> cards(Sections::defaultOrder.begin() + 2, Sections::defaultOrder.end() - 1);
    EXPECT_EQ(leftColumnSections(cards, true),
        (std::set<S> {
            S::hardwareModeWarning, S::schedulerResumeSection, S::chargingStatus, S::manualSwitch, S::statusCards}));
    const std::vector<S> custom = {S::statusCards, S::schedulerSummary, S::chargingStatus, S::adBannerOrChargeDrop};
    // Positions without the summary: statusCards 0, chargingStatus 1, adBannerOrChargeDrop 2 (even).
    EXPECT_EQ(
        leftColumnSections(custom, true), (std::set<S> {S::statusCards, S::adBannerOrChargeDrop, S::schedulerSummary}));
    const std::vector<S> odd = {S::chargingStatus, S::adBannerOrChargeDrop, S::schedulerSummary};
    EXPECT_EQ(leftColumnSections(odd, true), (std::set<S> {S::chargingStatus}));
    EXPECT_EQ(leftColumnSections(odd, false).size(), 3u);
}

} // namespace
