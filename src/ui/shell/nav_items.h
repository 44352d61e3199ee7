#pragma once

#include <QString>
#include <vector>

namespace voltaro {

// The tags of the tabs; the value the selected tab takes.
namespace TabTag {
inline constexpr int scan = 0;
inline constexpr int control = 1;
inline constexpr int hardware = 2;
inline constexpr int settings = 3;
inline constexpr int schedule = 4;
inline constexpr int help = 5;
} // namespace TabTag

// One entry of the tab bar.
struct NavItem {
    QString title; // shown unchanged
    QString artwork; // base of the icon name: "tab_glyph_" + artwork (+ "_selected")
    int tag;

    QString iconName(bool selected) const;
};

// The six items in display order: Scan, Control, HW Mode, Schedule, Settings, Help.
const std::vector<NavItem>& footerNavItems();
// Their tags in display order: 0, 1, 2, 4, 3, 5.
const std::vector<int>& tabOrder();

// The tag after `tag` in `order`, wrapping; `tag` itself when the list holds fewer than two tags
// or does not hold it.
int nextTab(int tag, const std::vector<int>& order);
// The same, backwards.
int previousTab(int tag, const std::vector<int>& order);

} // namespace voltaro
