#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPointer>

namespace voltaro {

// Buttons that offer one choice among several (a mode, a level, a chart series): each is checkable,
// so a screen reader says whether it is the one chosen, and they form an exclusive group, in which
// the arrow keys move between them as between radio buttons. What is chosen follows the model:
// `choose` marks it, or none when the model has none.
class ChoiceGroup : public QButtonGroup {
    Q_OBJECT
public:
    explicit ChoiceGroup(QObject* parent);
    void add(QAbstractButton* button);
    void choose(QAbstractButton* chosen);

private:
    QPointer<QAbstractButton> chosen_;
};

} // namespace voltaro
