#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPointer>

namespace voltaro {

// Buttons that offer one choice among several (a mode, a level, a chart series): each is checkable,
// so a screen reader says whether it is the one chosen, and they form an exclusive group. What is
// chosen follows the model: `choose` marks it, or none when the model has none.
//
// By keyboard the group is one stop, as a row of radio buttons is: Tab enters it on the chosen
// button (the first usable one when none is chosen), the arrow keys move the focus among its
// buttons, going round at either end, and choose nothing; Space or Return chooses the focused one.
// A person can hear every choice without making one: a choice may command the dongle.
class ChoiceGroup : public QButtonGroup {
    Q_OBJECT
public:
    explicit ChoiceGroup(QObject* parent);
    void add(QAbstractButton* button);
    void choose(QAbstractButton* chosen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The button Tab stops at: the focused one while the focus is in the group, else the chosen.
    void markTabStop();
    // The button an arrow key moves the focus to from `from`, or nullptr.
    QAbstractButton* neighbour(QAbstractButton* from, int key) const;

    QPointer<QAbstractButton> chosen_;
};

} // namespace voltaro
