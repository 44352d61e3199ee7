/*
 * Builds the page for a tab from a registry of factories keyed by tag. A request is first reduced
 * to a tag the navigation knows, then goes to the registered factory, or to a placeholder that
 * carries only the screen's header.
 */
#include "ui/shell/tab_pages.h"

#include "ui/kit/screen_header.h"
#include "ui/shell/nav_items.h"

#include <QVBoxLayout>
#include <map>

namespace voltaro {

namespace {

std::map<int, TabPages::Factory>& factories()
{
    // Created on first use, so a screen may register during static initialisation, whatever the
    // order of the source files.
    static std::map<int, TabPages::Factory> registered;
    return registered;
}

ScreenHeader::Config headerFor(int tag)
{
    switch (tag) {
    case TabTag::control:
        return ScreenHeader::control(QStringLiteral("Monitor and manage your device charging"));
    case TabTag::hardware:
        return ScreenHeader::hardwareMode(QStringLiteral("Configure hardware-level charging control"));
    case TabTag::settings:
        return ScreenHeader::settings(QStringLiteral("Configure device behavior and app preferences"));
    case TabTag::schedule:
        return ScreenHeader::smartScheduler(QStringLiteral("Automate charging with intelligent schedules."));
    case TabTag::help:
        return ScreenHeader::helpAndSupport(QStringLiteral("Learn how to get the most out of Voltaro"));
    default:
        return ScreenHeader::discover(QStringLiteral("Find and connect to your Voltaro device"));
    }
}

bool knownTag(int tag)
{
    // Known means listed in the navigation items, not registered: a factory under an unlisted tag
    // is never reached through create().
    for (const auto& item : footerNavItems())
        if (item.tag == tag)
            return true;
    return false;
}

} // namespace

void TabPages::registerScreen(int tag, Factory factory)
{
    // Registering a tag again replaces its earlier factory.
    factories()[tag] = std::move(factory);
}

QWidget* TabPages::create(int tag, QWidget* parent)
{
    const int shown = knownTag(tag) ? tag : TabTag::scan;
    // An empty factory is treated like none, since calling an empty std::function throws. The tag
    // passed on is the reduced one, so the placeholder's header matches the tab shown.
    if (auto it = factories().find(shown); it != factories().end() && it->second)
        return it->second(parent);
    return placeholder(shown, parent);
}

QWidget* TabPages::placeholder(int tag, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new ScreenHeader(headerFor(tag), page);
    column->addWidget(header);
    column->addStretch(1);
    page->setAccessibleName(header->config().title);
    return page;
}

} // namespace voltaro
