#pragma once

#include <QObject>
#include <functional>

class QAbstractButton;
class QLabel;
class QWidget;

namespace voltaro {

// What a screen reader hears a custom-drawn control as: a switch says whether it is on, a button
// that opens something says that it can be pressed, a heading that takes a gesture is a heading.
// Plain widgets would be heard as a filler.
class AccessibleControl : public QObject {
    Q_OBJECT
public:
    // A decoration (an emoji beside a title) is left out of what a reader goes through; a chart is
    // read by its name and description and takes no press, like a text that shows a value. A list
    // holds choices, each a listItem whose `isOn` says whether it is the one chosen. A dialog is a
    // popup over the window, heard by its name (its title). A menu button opens a menu (heard as
    // its child while open). A disclosure is a row that opens and closes what it shows below it:
    // heard whole by its name, expanded (`isOn`) or collapsed, the labels drawn in it left out.
    enum class Kind {
        button,
        toggle,
        heading,
        decoration,
        list,
        listItem,
        chart,
        text,
        dialog,
        menuButton,
        disclosure
    };

    // Makes `widget` speak as `kind`; `press` is what a reader's press (or toggle) runs, `isOn` the
    // state of a switch. Call before the widget is first read (in its constructor).
    static void make(QWidget* widget, Kind kind, std::function<void()> press, std::function<bool()> isOn = {});
    // Tells readers that a switch changed (call after its state changed).
    static void stateChanged(QWidget* widget);
    // A checkable button whose mark is the model's (a switch's output, the chosen preset or
    // ringtone): heard as a switch checked as `isChecked` says, its reader's press or toggle runs
    // its click as Space does (Qt's own toggle moved the mark alone, the screen untold), and the
    // mark never stays away from `isChecked`, whatever presses it: the screen's refresh moves it.
    static void makeCheckable(QAbstractButton* button, std::function<bool()> isChecked);

    static AccessibleControl* of(const QObject* widget);

    // A title a screen reader announces as a heading; its name follows the label's text, spoken.
    static void makeHeading(QLabel* label);
    static void makeDecoration(QWidget* widget);
    // `text` as a reader should say it: without the emoji that decorate it on screen.
    static QString spoken(const QString& text);

    Kind kind() const { return kind_; }
    void press() const
    {
        if (press_)
            press_();
    }
    bool isOn() const { return isOn_ && isOn_(); }

private:
    AccessibleControl(QWidget* widget, Kind kind, std::function<void()> press, std::function<bool()> isOn);

    Kind kind_;
    std::function<void()> press_;
    std::function<bool()> isOn_;
};

} // namespace voltaro
