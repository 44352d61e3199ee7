#pragma once

#include "battery/alert_presenter.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QDialog;
class QStackedWidget;

namespace voltaro {

class PopupCardFrame;
class ToastView;

// The one place that presents things over the main window:
// - a popup: an in-window overlay (dim backdrop, card); Escape or a click outside closes it;
// - a sheet: a window-modal dialog;
// - a full-screen cover: a page pushed over the tabs, with a back button (Escape);
// A popup and a cover hold the keyboard while they show (FocusNavigation::holdKeyboard), and the
// focus goes back to where it was when they close.
// - an alert: a message box;
// - a toast: a short message at the bottom that goes by itself.
// Every dialog of the application, whoever opens it (a sheet, an alert, a picker over a sheet, a
// file dialog), opens as tall as its content needs within the screen's free area, at least as wide
// as its title in the window manager's title bar, and is fitted into the screen with its frame. A
// question (an alert with a cancel or a destructive answer) opens on its cancel answer, its default.
class PresentationHost : public QWidget {
    Q_OBJECT
public:
    // `base` is the window's normal content; the host owns it.
    explicit PresentationHost(QWidget* base, QWidget* parent = nullptr);

    // The rules above for every dialog from here on; a host installs them. Once per application.
    static void installDialogRules();

    // The host that `widget` is shown in, or nullptr when it is not inside one.
    static PresentationHost* of(const QWidget* widget);

    // Takes `content`; `onClosed` runs once when the popup goes, however it goes.
    void showPopup(QWidget* content, std::function<void()> onClosed = {});
    // Takes `layer`, a popup that draws its own dim backdrop and card and closes itself on a click
    // outside the card: it covers the host and counts as the popup shown.
    void showPopupLayer(QWidget* layer, std::function<void()> onClosed = {});
    void closePopup();
    bool hasPopup() const { return overlay_ != nullptr; }

    // A window-modal dialog holding `content` (taken); closing it runs `onClosed`.
    QDialog* showSheet(QWidget* content, const QString& title, std::function<void()> onClosed = {});

    // A page over the tabs; its back button (or Escape) pops it.
    void pushCover(QWidget* page, const QString& title);
    void popCover();
    int coverDepth() const;
    // The page of this host (its base content or a cover) that holds `widget`, or nullptr.
    QWidget* pageHolding(const QWidget* widget) const;

    // Shows the alert without blocking; each action's handler runs when its button is chosen. The
    // message is plain text; the words in `bold` are set in bold wherever they stand alone in it.
    bool alert(const QString& title, const QString& message, const std::vector<AlertPresenter::Action>& actions,
        const QStringList& bold = {});

    // Closes the alerts titled `title` that any host still shows, running none of their handlers.
    static void withdrawAlerts(const QString& title);

    void showToast(const QString& message, double seconds = 2.0);
    ToastView* toast() const { return toast_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeOverlays();
    // Shows a popup's overlay over the window; it holds the keyboard, from its first focus.
    void presentOverlay(QWidget* overlay, std::function<void()> onClosed);
    // The control in this host that has the focus (or had it last), to get it back later.
    QWidget* focusToReturn() const;
    static void giveFocusBack(QPointer<QWidget> to);

    QStackedWidget* stack_;
    QWidget* overlay_ = nullptr;
    PopupCardFrame* popup_ = nullptr;
    std::function<void()> onPopupClosed_;
    QPointer<QWidget> popupOpener_;
    std::vector<QPointer<QWidget>> coverOpeners_; // one for each page over the tabs
    ToastView* toast_ = nullptr;
    int toastGeneration_ = 0;
};

} // namespace voltaro
