#pragma once

#include "platform/runtime/published.h"
#include "ui/support/support_form_model.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace voltaro {

// The large buttons of the support form: a symbol and a label on a gradient (or an outline), with a
// focus ring; Enter or Space presses them.
class SupportFormButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { filled, outlined };
    SupportFormButton(QString symbol, QString title, QColor color, Look look, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString symbol_;
    QColor color_;
    Look look_;
};

// The support form: name, e-mail and message with the send rule, the red notice, "Sending…", and
// the "Message sent" view with its Done buttons. Cancel and Done call `onDismiss`; nothing closes
// while a message is on its way.
class SupportFormView : public QWidget {
    Q_OBJECT
public:
    explicit SupportFormView(
        std::function<void()> onDismiss, SupportContactClient* client = nullptr, QWidget* parent = nullptr);
    ~SupportFormView() override;

    SupportFormModel& model() { return *model_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QPlainTextEdit* messageField() const { return message_; }
    SupportFormButton* sendButton() const { return send_; }
    SupportFormButton* cancelButton() const { return cancel_; }
    QWidget* errorBanner() const { return banner_; }
    QLabel* errorText() const { return bannerText_; }
    QWidget* formPage() const { return form_; }
    QWidget* successPage() const { return success_; }
    QWidget* currentPage() const;
    SupportFormButton* doneButton() const { return done_; }

private:
    void render(const SupportFormModel::State& state);

    std::unique_ptr<SupportFormModel> model_;
    QStackedWidget* pages_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* success_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    SupportFormButton* send_ = nullptr;
    SupportFormButton* cancel_ = nullptr;
    SupportFormButton* done_ = nullptr;
    Subscription subscription_;
};

} // namespace voltaro
