#pragma once

class QComboBox;
class QLabel;

namespace voltaro {

// A drop-down list of choices, heard by the label beside it. Qt names a combo box after its
// current choice on this desktop ("1%"), which leaves a reader guessing what is being chosen: here
// the name is the label's text, the choice is its value (and the start of its description), and
// the label is tied to it for readers that follow labels.
class AccessibleChoice {
public:
    static void nameByLabel(QComboBox* box, QLabel* label);
};

} // namespace voltaro
