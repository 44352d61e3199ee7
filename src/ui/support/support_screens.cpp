/*
 * Registers the support form as a settings cover and draws it in three states for the screenshot
 * run. The cover builds a new form on each opening and closes through the presentation host, while
 * the screenshots use a form on the stack whose dismiss callback does nothing.
 */
#include "ui/support/support_screens.h"

#include "ui/kit/screenshot_sink.h"
#include "ui/settings/settings_view.h"
#include "ui/shell/presentation_host.h"
#include "ui/support/support_form_view.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace voltaro {

void registerSupportScreens()
{
    SettingsView::registerCover(QStringLiteral("support"), [](QWidget* parent) {
        // Cancel and Done close the cover the form is shown in; every opening is a new form.
        auto self = std::make_shared<QPointer<SupportFormView>>();
        // The callback needs the form's address before the form exists, so it captures a shared
        // cell that is filled in after construction. The cell holds a QPointer, which turns null
        // when the form is destroyed, so a late call does nothing.
        auto* form = new SupportFormView(
            [self] {
                if (auto* host = *self ? PresentationHost::of(*self) : nullptr)
                    host->popCover();
            },
            nullptr, parent);
        *self = form;
        return form;
    });
}

void renderSupportScreenshots(ScreenshotSink& sink)
{
    {
        SupportFormView form([] {});
        form.resize(640, 1100);
        form.show();
        sink.save(&form, QStringLiteral("support-form"));
        form.nameField()->setText(QStringLiteral("Ada Example"));
        form.model().setName(form.nameField()->text());
        form.emailField()->setText(QStringLiteral("ada@example"));
        form.model().setEmail(form.emailField()->text());
        form.messageField()->setPlainText(QStringLiteral("The limit does not hold after the computer wakes up."));
        form.model().submit();
        sink.save(&form, QStringLiteral("support-form-invalid-email"));
        // The sent page is reached by writing the state directly, with the error from the submit
        // above cleared first.
        SupportFormModel::State sent = form.model().state.get();
        sent.error.reset();
        sent.success = true;
        form.model().state = sent;
        sink.save(&form, QStringLiteral("support-form-sent"));
        form.hide();
    }
}

} // namespace voltaro
