#pragma once

#include <QWidget>
#include <functional>

namespace voltaro {

// The screen each tab shows. A screen registers its factory here; until then its tab shows an
// empty page with the screen's header. A page is built each time its tab is selected and
// discarded when another tab is.
class TabPages {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    static void registerScreen(int tag, Factory factory);
    // The screen of `tag`; an unknown tag shows the scanner's.
    static QWidget* create(int tag, QWidget* parent);
    // The empty page of a screen not built yet.
    static QWidget* placeholder(int tag, QWidget* parent);
};

} // namespace voltaro
