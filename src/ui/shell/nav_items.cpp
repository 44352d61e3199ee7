/*
 * Keeps the tab bar's entries in one static list and derives the tag order from it; stepping
 * between tabs moves by position in the order the caller passes, not by tag value.
 */
#include "ui/shell/nav_items.h"

#include <algorithm>

namespace voltaro {

QString NavItem::iconName(bool selected) const
{
    return QStringLiteral("tab_glyph_") + artwork + (selected ? QStringLiteral("_selected") : QString());
}

const std::vector<NavItem>& footerNavItems()
{
    static const std::vector<NavItem> items {
        {QStringLiteral("Scan"), QStringLiteral("scan"), TabTag::scan},
        {QStringLiteral("Control"), QStringLiteral("control"), TabTag::control},
        {QStringLiteral("HW Mode"), QStringLiteral("hardware"), TabTag::hardware},
        {QStringLiteral("Schedule"), QStringLiteral("scheduler"), TabTag::schedule},
        {QStringLiteral("Settings"), QStringLiteral("settings"), TabTag::settings},
        {QStringLiteral("Help"), QStringLiteral("help"), TabTag::help},
    };
    return items;
}

const std::vector<int>& tabOrder()
{
    // Filled on the first call only, from the items themselves, so both lists keep the same
    // sequence.
    static const std::vector<int> order = [] {
        std::vector<int> tags;
        for (const auto& item : footerNavItems())
            tags.push_back(item.tag);
        return tags;
    }();
    return order;
}

namespace {

int step(int tag, const std::vector<int>& order, int direction)
{
    const auto n = static_cast<int>(order.size());
    if (n < 2)
        return tag;
    // Finds the first match, so a tag repeated in the order would always step from its first
    // position.
    const auto it = std::find(order.begin(), order.end(), tag);
    if (it == order.end())
        return tag;
    const int i = static_cast<int>(it - order.begin());
    // Adding n keeps the dividend from going negative, as % keeps its sign: back from index 0 of
    // six, (0 - 1 + 6) % 6 gives 5.
    return order[static_cast<std::size_t>((i + direction + n) % n)];
}

} // namespace

int nextTab(int tag, const std::vector<int>& order)
{
    return step(tag, order, 1);
}

int previousTab(int tag, const std::vector<int>& order)
{
    return step(tag, order, -1);
}

} // namespace voltaro
