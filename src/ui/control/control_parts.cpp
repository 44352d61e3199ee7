/*
 * Keeps the factories and handlers that other code registers and looks them up when a screen is
 * built or an action runs. Cards, popups and actions are keyed by string, the swipe wrapper is a
 * single slot, and attachments form a list. An empty std::function counts as not registered, so
 * lookups test both the entry and its content.
 */
#include "ui/control/control_parts.h"

#include <map>
#include <vector>

namespace voltaro {

namespace {

// Like the registries below, it is created on first use, so code running during static
// initialisation can register without depending on the order of source files.
std::map<QString, ControlParts::CardFactory>& cards()
{
    static std::map<QString, ControlParts::CardFactory> registered;
    return registered;
}

std::map<QString, ControlParts::PopupFactory>& popups()
{
    static std::map<QString, ControlParts::PopupFactory> registered;
    return registered;
}

ControlParts::WrapperFactory& wrapper()
{
    static ControlParts::WrapperFactory registered;
    return registered;
}

std::vector<ControlParts::AttachmentFactory>& attachments()
{
    static std::vector<ControlParts::AttachmentFactory> registered;
    return registered;
}

std::map<QString, std::function<void(QWidget*)>>& actions()
{
    static std::map<QString, std::function<void(QWidget*)>> registered;
    return registered;
}

} // namespace

void ControlParts::registerAction(const QString& action, std::function<void(QWidget* screen)> handler)
{
    actions()[action] = std::move(handler);
}

bool ControlParts::runAction(const QString& action, QWidget* screen)
{
    auto it = actions().find(action);
    if (it == actions().end() || !it->second)
        return false;
    it->second(screen);
    return true;
}

// There is one slot, so a later registration replaces the earlier one.
void ControlParts::registerSwipeWrapper(WrapperFactory factory)
{
    wrapper() = std::move(factory);
}

// Appended, not keyed: registering the same factory twice makes attach() run it twice, in
// registration order.
void ControlParts::registerAttachment(AttachmentFactory factory)
{
    attachments().push_back(std::move(factory));
}

QWidget* ControlParts::wrapSwipeDismissible(QWidget* content, std::function<void()> onDismiss, QWidget* parent)
{
    // Without a wrapper, `onDismiss` is dropped and `parent` is not applied, so the content keeps
    // the parent it has.
    if (!wrapper())
        return content;
    return wrapper()(content, std::move(onDismiss), parent);
}

void ControlParts::attach(ControlScreenState& state, QWidget* screen)
{
    // Only an object without a parent is given to the screen; one that its factory already
    // parented stays where it is.
    for (const auto& factory : attachments())
        if (QObject* object = factory ? factory(state, screen) : nullptr; object && !object->parent())
            object->setParent(screen);
}

// Registering a name again replaces its factory; cards already created are not affected.
void ControlParts::registerCard(const QString& name, CardFactory factory)
{
    cards()[name] = std::move(factory);
}

void ControlParts::registerPopup(const QString& flag, PopupFactory factory)
{
    popups()[flag] = std::move(factory);
}

ControlCard* ControlParts::createCard(const QString& name, ControlScreenState& state, QWidget* parent)
{
    auto it = cards().find(name);
    return it != cards().end() && it->second ? it->second(state, parent) : nullptr;
}

QWidget* ControlParts::createPopup(
    const QString& flag, ControlScreenState& state, std::function<void()> close, QWidget* parent)
{
    auto it = popups().find(flag);
    return it != popups().end() && it->second ? it->second(state, std::move(close), parent) : nullptr;
}

// Makes the same test as createCard(), so a caller can ask without building anything. A factory
// may still return null.
bool ControlParts::hasCard(const QString& name)
{
    auto it = cards().find(name);
    return it != cards().end() && it->second;
}

bool ControlParts::hasPopup(const QString& flag)
{
    auto it = popups().find(flag);
    return it != popups().end() && it->second;
}

} // namespace voltaro
