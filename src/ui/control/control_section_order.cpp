/*
 * Keeps the section order as a plain list and changes it in two ways: a keyboard step, checked
 * against what is seen and stored at once, and a pointer drag, which rewrites the list as it goes
 * and stores it only at the end. A stored value is read through a repair that yields either
 * nothing or a list with every kind once. Both ways pick a target only among built sections of the
 * same group, the top pair or the cards, so the screen must keep the built set, and for drags the
 * row frames and viewport, current.
 */
#include "ui/control/control_section_order.h"

#include "platform/storage/user_defaults.h"

#include <algorithm>

namespace voltaro {

namespace Sections {

// Missing kinds are put back in this sequence, so a kind used as an anchor matters by its place:
// adBannerOrChargeDrop comes before schedulerSummary, which is then inserted next to it.
const std::array<SectionType, 14> allCases
    = {SectionType::quickControls, SectionType::batterySlider, SectionType::hardwareModeWarning,
        SectionType::hardwareLimiterStatus, SectionType::schedulerResumeSection, SectionType::schedulerNotification,
        SectionType::chargingStatus, SectionType::statusCards, SectionType::adBannerOrChargeDrop, SectionType::carMode,
        SectionType::manualSwitch, SectionType::voltaroCloud, SectionType::schedulerSummary, SectionType::didYouKnow};

const std::vector<SectionType> defaultOrder = {SectionType::quickControls, SectionType::batterySlider,
    SectionType::hardwareModeWarning, SectionType::hardwareLimiterStatus, SectionType::schedulerResumeSection,
    SectionType::schedulerNotification, SectionType::chargingStatus, SectionType::carMode, SectionType::manualSwitch,
    SectionType::voltaroCloud, SectionType::statusCards, SectionType::schedulerSummary,
    SectionType::adBannerOrChargeDrop, SectionType::didYouKnow};

QString rawValue(SectionType type)
{
    // These texts are the storage format. carMode is stored as "carPlayMode", not under its
    // enumerator's name; with another text, saved orders would lose that entry and the repair
    // would choose its place instead of the user.
    switch (type) {
    case SectionType::quickControls:
        return QStringLiteral("quickControls");
    case SectionType::batterySlider:
        return QStringLiteral("batterySlider");
    case SectionType::hardwareModeWarning:
        return QStringLiteral("hardwareModeWarning");
    case SectionType::hardwareLimiterStatus:
        return QStringLiteral("hardwareLimiterStatus");
    case SectionType::schedulerResumeSection:
        return QStringLiteral("schedulerResumeSection");
    case SectionType::schedulerNotification:
        return QStringLiteral("schedulerNotification");
    case SectionType::chargingStatus:
        return QStringLiteral("chargingStatus");
    case SectionType::statusCards:
        return QStringLiteral("statusCards");
    case SectionType::adBannerOrChargeDrop:
        return QStringLiteral("adBannerOrChargeDrop");
    case SectionType::carMode:
        return QStringLiteral("carPlayMode");
    case SectionType::manualSwitch:
        return QStringLiteral("manualSwitch");
    case SectionType::voltaroCloud:
        return QStringLiteral("voltaroCloud");
    case SectionType::schedulerSummary:
        return QStringLiteral("schedulerSummary");
    case SectionType::didYouKnow:
        return QStringLiteral("didYouKnow");
    }
    return {};
}

std::optional<SectionType> fromRawValue(const QString& text)
{
    // Searching through rawValue keeps reading and writing in step without a second table. The
    // match is exact and case-sensitive.
    for (SectionType type : allCases)
        if (rawValue(type) == text)
            return type;
    return std::nullopt;
}

bool isTopPair(SectionType type)
{
    return type == SectionType::quickControls || type == SectionType::batterySlider;
}

bool isMovable(SectionType type)
{
    return type != SectionType::batterySlider && type != SectionType::didYouKnow;
}

} // namespace Sections

namespace {

bool contains(const std::vector<SectionType>& list, SectionType type)
{
    return std::find(list.begin(), list.end(), type) != list.end();
}

} // namespace

std::optional<std::vector<SectionType>> ControlSectionOrder::repaired(const DefaultsValue& stored)
{
    const auto* array = stored.as<DefaultsValue::Array>();
    if (!array)
        return std::nullopt;
    // One element that is not a string rejects the whole value, while an unknown name is only
    // skipped and a repeated one keeps its first place.
    std::vector<SectionType> list;
    for (const DefaultsValue& element : *array) {
        const auto* name = element.as<QString>();
        if (!name)
            return std::nullopt;
        if (const auto type = Sections::fromRawValue(*name); type && !contains(list, *type))
            list.push_back(*type);
    }
    // The default order cut down to the kinds that were stored. If it equals the stored list, the
    // user had moved nothing among them: chargingStatus, carMode gives the full default order, and
    // so does an empty array. The reverse, carMode, chargingStatus, is a user's order and is
    // completed below.
    std::vector<SectionType> known;
    for (SectionType type : Sections::defaultOrder)
        if (contains(list, type))
            known.push_back(type);
    if (known == list)
        return Sections::defaultOrder; // missing kinds take their default places
    // Kinds the stored order lacks (added in later versions) go next to their default neighbours.
    const auto insertAt = [&](SectionType type, std::optional<SectionType> anchor, bool before) {
        // An anchor that is not in the list sends the kind to the end. With manualSwitch missing
        // too, carMode is appended first and manualSwitch lands right behind it, so the pair still
        // ends up together.
        auto it = anchor ? std::find(list.begin(), list.end(), *anchor) : list.end();
        if (it == list.end())
            list.push_back(type);
        else
            list.insert(before ? it : std::next(it), type);
    };
    for (SectionType type : Sections::allCases) {
        if (contains(list, type))
            continue;
        if (type == SectionType::carMode)
            insertAt(type, SectionType::manualSwitch, true);
        else if (type == SectionType::voltaroCloud)
            insertAt(type, SectionType::manualSwitch, false);
        else if (type == SectionType::schedulerSummary)
            insertAt(type, SectionType::adBannerOrChargeDrop, true);
        else
            list.push_back(type);
    }
    return list;
}

void ControlSectionOrder::load()
{
    const auto value = UserDefaults::standard().object(storeKey);
    if (!value)
        return;
    // A value that cannot be read leaves the current order as it is. A repaired order is not
    // written back here; the store keeps the old value until the next save.
    if (auto list = repaired(*value))
        order = std::move(*list);
}

void ControlSectionOrder::save() const
{
    // Sections that are not built now are stored as well, so they keep their places for when they
    // appear.
    DefaultsValue::Array names;
    for (SectionType type : order)
        names.emplace_back(Sections::rawValue(type));
    UserDefaults::standard().set(storeKey, names);
}

namespace {

// The built cards of `list` as they are seen: in two columns the left column's, then the right
// one's. The columns are those of every card of the list, built or not, as the screen lays them.
std::vector<SectionType> seenIn(const std::vector<SectionType>& list, const std::set<SectionType>& rendered,
    const ControlSectionOrder::LeftColumn& leftColumn)
{
    std::vector<SectionType> cards;
    for (SectionType c : list)
        if (!Sections::isTopPair(c) && c != SectionType::didYouKnow)
            cards.push_back(c);
    // Without a column function every card counts as left, so the second pass below adds nothing
    // and the result follows the list.
    const std::set<SectionType> left
        = leftColumn ? leftColumn(cards) : std::set<SectionType>(cards.begin(), cards.end());
    std::vector<SectionType> seen;
    for (const bool inLeft : {true, false})
        for (SectionType c : cards)
            if (rendered.count(c) && left.count(c) == (inLeft ? 1u : 0u))
                seen.push_back(c);
    return seen;
}

} // namespace

std::vector<SectionType> ControlSectionOrder::seenCards(const LeftColumn& leftColumn) const
{
    return seenIn(order, rendered, leftColumn);
}

bool ControlSectionOrder::moveSection(SectionType type, int offset, const LeftColumn& leftColumn)
{
    // A running drag would put its own saved order back when cancelled and so undo this step; the
    // step is refused instead.
    if (drag || !Sections::isMovable(type))
        return false;
    const bool columns = leftColumn && !Sections::isTopPair(type);
    std::vector<SectionType> neighbours;
    if (columns) {
        neighbours = seenIn(order, rendered, leftColumn);
    } else {
        // The slider cannot be moved itself but is a neighbour here, so quickControls can still
        // change places with it.
        for (SectionType c : order)
            if (rendered.count(c) && c != SectionType::didYouKnow
                && Sections::isTopPair(c) == Sections::isTopPair(type))
                neighbours.push_back(c);
    }
    const auto i = std::find(neighbours.begin(), neighbours.end(), type);
    if (i == neighbours.end())
        return false;
    // The index is signed so that a step before the first neighbour shows as -1 and is refused,
    // like one past the last.
    const auto j = (i - neighbours.begin()) + offset;
    if (j < 0 || j >= static_cast<long>(neighbours.size()))
        return false;
    const SectionType other = neighbours[static_cast<std::size_t>(j)];
    std::vector<SectionType> moved = order;
    if (columns && (type == SectionType::schedulerSummary || other == SectionType::schedulerSummary)) {
        // The scheduler summary holds no place of its own in the columns (it goes with the charge-drop
        // card's): it alone moves in the order, to the other side of its neighbour.
        const SectionType card = type == SectionType::schedulerSummary ? other : type;
        const bool summaryAfter = (type == SectionType::schedulerSummary) == (offset > 0);
        std::erase(moved, SectionType::schedulerSummary);
        auto at = std::find(moved.begin(), moved.end(), card);
        moved.insert(summaryAfter ? at + 1 : at, SectionType::schedulerSummary);
    } else {
        // A swap leaves unbuilt sections between the two where they are: chargingStatus, an
        // unbuilt carMode, manualSwitch becomes manualSwitch, carMode, chargingStatus.
        std::iter_swap(std::find(moved.begin(), moved.end(), type), std::find(moved.begin(), moved.end(), other));
    }
    // In two columns the card and its neighbour change places as seen, and nothing else moves; a
    // move the columns cannot show so (the summary, which keeps to its column) is not made.
    if (columns) {
        // The columns are worked out again from the changed list, since a new order may also
        // divide the cards differently. The work is done on a copy, so a refused move leaves the
        // order and the store untouched.
        std::vector<SectionType> expected = neighbours;
        std::swap(expected[static_cast<std::size_t>(i - neighbours.begin())], expected[static_cast<std::size_t>(j)]);
        if (seenIn(moved, rendered, leftColumn) != expected)
            return false;
    }
    order = std::move(moved);
    save();
    return true;
}

QUuid ControlSectionOrder::beginDrag(SectionType type)
{
    // Ending an earlier drag first restores its order, so the snapshot taken next holds no
    // half-finished move.
    cancelDrag();
    drag = Drag {QUuid::createUuid(), type, order, std::nullopt};
    return drag->id;
}

void ControlSectionOrder::cancelDrag()
{
    if (!drag)
        return;
    order = drag->originalOrder;
    drag.reset();
}

std::optional<SectionType> ControlSectionOrder::sectionUnder(QPointF point, SectionType dragging) const
{
    // Rows scrolled out of sight still have frames in window coordinates, so a card counts as a
    // target only while the pointer is inside the scroll area.
    if (!Sections::isTopPair(dragging) && !viewport.contains(point))
        return std::nullopt;
    for (SectionType c : order) {
        // Frames outlive their rows; the built set is what keeps an old frame from being hit. The
        // dragged section itself may be returned, which endDrag relies on.
        if (!rendered.count(c) || c == SectionType::didYouKnow || dragging == SectionType::didYouKnow
            || Sections::isTopPair(c) != Sections::isTopPair(dragging))
            continue;
        const auto frame = frames.find(c);
        if (frame != frames.end() && frame->second.contains(point))
            return c;
    }
    return std::nullopt;
}

void ControlSectionOrder::updateDrag(SectionType type, QPointF point)
{
    if (!drag)
        beginDrag(type);
    if (!drag || drag->source != type)
        return;
    // After a move the pointer may still be over the same target, and each further event would
    // move the section back and forth. Say a row at 0 to 60 is dragged to y = 70 over one at 60 to
    // 260: the tall row shifts up to 0 to 200 and still holds 70. Locking its old frame, 60 to
    // 260, stops further moves until the pointer leaves it.
    if (drag->lockedBounds && drag->lockedBounds->contains(point))
        return;
    const auto target = sectionUnder(point, type);
    const auto a = std::find(order.begin(), order.end(), type);
    const auto b = target ? std::find(order.begin(), order.end(), *target) : order.end();
    if (target && *target != type && a != order.end() && b != order.end()) {
        const auto frame = frames.find(*target);
        drag->lockedBounds = frame != frames.end() ? std::optional<QRectF>(frame->second) : std::nullopt;
        moveDragged(static_cast<std::size_t>(a - order.begin()), static_cast<std::size_t>(b - order.begin()));
        return;
    }
    // Over its own row or over none, the lock is dropped, so coming back to the same target moves
    // the section again.
    drag->lockedBounds.reset();
}

void ControlSectionOrder::moveDragged(std::size_t from, std::size_t to)
{
    // Both indices are from before the removal, and the section ends at index `to` either way. In
    // a, b, c, d, moving 1 to 3 gives a, c, d, b, behind the target; moving 3 to 1 gives a, d, b,
    // c, ahead of it.
    const SectionType moved = order[from];
    order.erase(order.begin() + static_cast<long>(from));
    order.insert(order.begin() + static_cast<long>(to), moved);
}

void ControlSectionOrder::endDrag(SectionType type, QPointF point)
{
    if (!drag || drag->source != type)
        return;
    // The order already shows the last move, so the release only decides whether it stays. Letting
    // go over the section's own row keeps it too.
    if (!sectionUnder(point, type))
        cancelDrag();
    else
        finishDrag();
}

void ControlSectionOrder::finishDrag()
{
    if (!drag)
        return;
    // A section dragged away and back to its old place causes no write.
    if (order != drag->originalOrder)
        save();
    drag.reset();
}

} // namespace voltaro
