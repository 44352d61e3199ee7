/*
 * Connects the firmware update presentation to the desktop: it finds the main window, shows the
 * update view as a sheet over it and sends notifications. The presentation talks only to the host
 * and handle classes here, so it needs no knowledge of dialogs. A user's attempt to close the
 * sheet is turned into a request to the view, and the sheet itself goes away once dismiss() is
 * called on the handle.
 */
#include "ui/firmware/firmware_screens.h"

#include "ota/firmware_update_checker.h"
#include "ota/firmware_update_text.h"
#include "platform/runtime/app_context.h"
#include "platform/system/local_notifications.h"
#include "ui/firmware/device_stage.h"
#include "ui/firmware/firmware_update_presentation.h"
#include "ui/firmware/firmware_update_services.h"
#include "ui/firmware/firmware_update_view.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/shell/main_window.h"
#include "ui/shell/presentation_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>

namespace voltaro {

namespace {

MainWindow* mainWindow()
{
    // Without a QApplication, as in a process with no widgets, there is no window to look for.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    return nullptr;
}

// The sheet leaves only through the screen's own controls: a close of the window asks the screen,
// which confirms first while an update runs.
class SheetHandle : public QObject, public FirmwareScreenHandle {
public:
    SheetHandle(QDialog* dialog, FirmwareUpdateView* view)
        : dialog_(dialog)
        , view_(view)
    {
        // Qt removes the filter by itself when either object is destroyed. Both pointers are
        // QPointers because the dialog and view may go before the handle.
        dialog->installEventFilter(this);
    }
    bool isShown() const override { return dialog_ && dialog_->isVisible(); }
    void dismiss() override
    {
        // Set before accept(), so that a Close event raised on the way out passes the filter
        // instead of becoming another request.
        closing_ = true;
        if (dialog_)
            dialog_->accept();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dialog_ && event->type() == QEvent::Close && !closing_) {
            // Ignoring the event tells Qt that the close was refused; returning true keeps it from
            // the dialog's own handler.
            event->ignore();
            if (view_)
                view_->requestClose();
            return true;
        }
        // Escape with no button to hold the focus (a check under way) reaches the dialog, whose
        // own Escape would close it unasked.
        if (watched == dialog_ && event->type() == QEvent::KeyPress && !closing_
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (view_)
                view_->requestClose();
            return true;
        }
        return false;
    }

private:
    QPointer<QDialog> dialog_;
    QPointer<FirmwareUpdateView> view_;
    bool closing_ = false;
};

class MainWindowScreenHost : public FirmwareScreenHost {
public:
    bool hasWindow() const override { return mainWindow() != nullptr; }
    bool windowVisible() const override
    {
        auto* window = mainWindow();
        // A minimised window still counts as visible to Qt, so it is ruled out separately.
        return window && window->isVisible() && !window->isMinimized();
    }
    void raiseWindow() override
    {
        if (auto* window = mainWindow())
            window->bringForward();
    }
    std::shared_ptr<FirmwareScreenHandle> present(std::shared_ptr<FirmwareUpdateViewModel> model) override
    {
        auto* window = mainWindow();
        if (!window)
            return nullptr;
        auto* view = new FirmwareUpdateView(model);
        // The sheet's callback holds the model weakly, so an open dialog does not prolong the
        // model's life.
        std::weak_ptr<FirmwareUpdateViewModel> weak = model;
        QDialog* dialog = window->host()->showSheet(
            view, QCoreApplication::translate("Firmware update", "Firmware update"), [weak] {
                if (auto m = weak.lock())
                    m->screenClosed();
            });
        view->focusFirstControl();
        return std::make_shared<SheetHandle>(dialog, view);
    }
    void notify(const QString& body) override
    {
        NotificationRequest request;
        request.identifier = FirmwareUpdateChecker::kNotificationId;
        request.content.title = FirmwareUpdateText::notificationTitle();
        request.content.body = body;
        // The outcome is dropped: a notification that could not be added goes unreported to the
        // presentation.
        LocalNotifications::shared().add(request, [](std::optional<QString>) {});
    }
};

} // namespace

std::shared_ptr<FirmwareUpdatePresentation> makeFirmwareUpdatePresentation(
    std::shared_ptr<FirmwareUpdateServices> services)
{
    if (!services)
        services = std::make_shared<AppFirmwareUpdateServices>();
    // Must be owned by a shared_ptr: the presentation posts its work through weak_from_this(),
    // which would be empty otherwise, and each request would be silently lost.
    return std::make_shared<FirmwareUpdatePresentation>(std::move(services), std::make_shared<MainWindowScreenHost>());
}

void registerFirmwareScreens()
{
    auto& context = AppContext::current();
    // A presenter already registered is kept, so a second call changes nothing and one set
    // beforehand wins.
    if (!context.find<FirmwareUpdatePresenter>())
        context.set<FirmwareUpdatePresenter>(makeFirmwareUpdatePresentation());
}

} // namespace voltaro
