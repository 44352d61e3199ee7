#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace voltaro {

// Shows an alert dialog over the application's active window. Registered in the AppContext by the
// composition root.
class AlertPresenter {
public:
    struct Action {
        QString title;
        bool destructive = false;
        std::function<void()> handler; // may be empty
        bool cancel = false; // the answer Escape gives
    };

    virtual ~AlertPresenter() = default;
    static AlertPresenter& current();
    // False when there is no window to show it on. Texts are shown as plain text.
    virtual bool present(const QString& title, const QString& message, const std::vector<Action>& actions) = 0;
    // Closes the alerts titled `title` still shown, answering none of their actions: what they
    // said no longer holds. Nothing shown: nothing to do.
    virtual void withdraw(const QString& title) { (void)title; }
};

} // namespace voltaro
