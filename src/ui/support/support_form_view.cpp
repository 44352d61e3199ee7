/*
 * Builds the support form and its success page and keeps them in step with a SupportFormModel.
 * Typing and clicks go to the model; its state comes back through a subscription to render(),
 * which picks the page, enables or disables the controls and fills the error banner. render() does
 * not write to the input fields, so their text flows one way, from widget to model. The buttons
 * and tinted boxes used here paint themselves.
 */
#include "ui/support/support_form_view.h"

#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"
#include "ui/kit/screen_header.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace voltaro {

using namespace FleetWidgets;

// ---- Button ----

SupportFormButton::SupportFormButton(QString symbol, QString title, QColor color, Look look, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(std::move(symbol))
    , color_(std::move(color))
    , look_(look)
{
    // The base class only stores the title; paintEvent() reads it back with text() and draws it.
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SupportFormButton::setSymbol(const QString& symbol)
{
    symbol_ = symbol;
    // The symbol is drawn by paintEvent(), so a new one shows only after a repaint.
    update();
}

QSize SupportFormButton::sizeHint() const
{
    return {240, 60};
}

void SupportFormButton::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter click as soon as they are pressed and go no further, so neither the base
    // class nor a parent acts on the same key again. Other keys keep the base behaviour.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SupportFormButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& p = Palette::current();
    // The margins leave room inside the widget for the shadow, more of it below because the shadow
    // is shifted down by 4. At the hinted 240x60 the box is 236x52.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -6);
    // A disabled button is dimmed most, a pressed one slightly. The value applies to all painting
    // until it is set back to 1.0 further down.
    const qreal opacity = isEnabled() ? (isDown() ? 0.8 : 1.0) : 0.45;
    painter.setOpacity(opacity);
    QColor ink;
    if (look_ == Look::filled) {
        paintSoftShadow(painter, box, 18, withOpacity(SchemeColors::follow(color_), 0.4), 8, QPointF(0, 4));
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, SchemeColors::follow(color_));
        fill.setColorAt(1, withOpacity(SchemeColors::follow(color_), 0.8));
        painter.fillPath(roundedPath(box, 18), fill);
        ink = Qt::white;
    } else {
        painter.setPen(QPen(p.gray, 2));
        // The 2 pixel pen is centred on its path, so a path 1 pixel further in keeps the whole
        // stroke within the box.
        painter.drawPath(roundedPath(box.adjusted(1, 1, -1, -1), 18));
        ink = p.gray;
    }
    QFont font = this->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int iconSize = 22;
    const int textWidth = metrics.horizontalAdvance(text());
    // Icon, gap and text are centred as one group: a text 100 pixels wide gives 134 in all, so the
    // icon starts 67 left of the centre.
    const qreal total = iconSize + 12 + textWidth;
    qreal x = box.center().x() - total / 2;
    const QPixmap icon = IconRegistry::pixmap(symbol_, QSize(iconSize, iconSize), ink, devicePixelRatioF());
    painter.drawPixmap(QPointF(x, box.center().y() - iconSize / 2.0), icon);
    x += iconSize + 12;
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(x, box.top(), textWidth + 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // The focus ring is drawn at full strength, even around a button that is dimmed.
    painter.setOpacity(1.0);
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(painter, box, 18);
}

// ---- Form ----

namespace {

// The palette's colours are written into the string when it is made, so a style already set on a
// field keeps the colours of that moment. Background and border carry their alpha; the text colour
// is written without it.
QString fieldStyle()
{
    const auto& p = Palette::current();
    return QStringLiteral("background: %1; border: 1px solid %2; border-radius: 16px; padding: 12px 16px; color: %3;")
        .arg(p.secondaryBackground.name(QColor::HexArgb), p.separator.name(QColor::HexArgb), p.label.name());
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    return label(text, parent, 20, QFont::DemiBold);
}

// A rounded box filled and outlined in one colour.
class TintedBox : public QWidget {
public:
    // `fill` and `outline` are opacities applied to the same colour: 0.05 and 0.2 give a faint box
    // with a clearer edge.
    TintedBox(QColor color, double fill, double outline, QWidget* parent)
        : QWidget(parent)
        , color_(std::move(color))
        , fill_(fill)
        , outline_(outline)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the 1 pixel outline on pixel centres, so it stays sharp and is
        // not cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.fillPath(roundedPath(box, 16), withOpacity(SchemeColors::follow(color_), fill_));
        painter.setPen(QPen(withOpacity(SchemeColors::follow(color_), outline_), 1));
        painter.drawPath(roundedPath(box, 16));
    }

private:
    QColor color_;
    double fill_;
    double outline_;
};

} // namespace

SupportFormView::SupportFormView(std::function<void()> onDismiss, SupportContactClient* client, QWidget* parent)
    : QWidget(parent)
    , model_(std::make_unique<SupportFormModel>(std::move(onDismiss), client))
{
    const auto& p = Palette::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    // The form.
    form_ = new QWidget(pages_);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(0);
    formColumn->addWidget(new ScreenHeader(
        ScreenHeader::letsChat(QStringLiteral("We're here to help and we love hearing from you! 😊")), form_));
    auto* scroll = new QScrollArea(form_);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The contents take the width of the area, so labels and fields follow the window and only
    // vertical scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* fields = new QWidget(scroll);
    fields->setFocusPolicy(Qt::ClickFocus); // a click on the empty form takes the focus off the fields
    fields->setAccessibleName(QStringLiteral("Contact form")); // focusable, so a reader names it
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(30, 21, 30, 21);
    column->setSpacing(21);

    auto* intro = new TintedBox(p.blue, 0.05, 0.2, fields);
    auto* introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(20, 16, 20, 16);
    introColumn->setSpacing(8);
    auto* introTitle
        = label(QStringLiteral("Hey there! We're here to help."), intro, 22, QFont::Bold, QStringLiteral("blue"));
    introTitle->setAlignment(Qt::AlignCenter);
    auto* introText
        = label(QStringLiteral("Think of this as messaging your tech-savvy buddy who loves fixing things! Tell "
                               "us what's up and we'll make everything awesome again."),
            intro, 0, QFont::Normal, QStringLiteral("secondaryLabel"));
    introText->setAlignment(Qt::AlignCenter);
    introText->setContentsMargins(10, 0, 10, 0);
    introColumn->addWidget(introTitle);
    introColumn->addWidget(introText);
    column->addWidget(intro);

    // Puts a label above its control and appends the pair to the column, so the order of the calls
    // is the order on screen. The buddy link ties the label to its control for assistive tools.
    // The captures are by reference, which is fine as it runs only inside this constructor.
    auto addField = [&](const QString& title, QWidget* control) {
        auto* group = new QVBoxLayout();
        group->setSpacing(10);
        auto* l = fieldLabel(title, fields);
        l->setBuddy(control);
        group->addWidget(l);
        group->addWidget(control);
        column->addLayout(group);
    };
    name_ = new QLineEdit(fields);
    name_->setPlaceholderText(QStringLiteral("Enter your full name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setStyleSheet(fieldStyle());
    addField(QStringLiteral("Name"), name_);
    email_ = new QLineEdit(fields);
    email_->setPlaceholderText(QStringLiteral("you@example.com"));
    email_->setAccessibleName(QStringLiteral("Email"));
    // These are hints for input methods such as on-screen keyboards and check nothing; the address
    // is tested by the model in submit().
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    email_->setStyleSheet(fieldStyle());
    addField(QStringLiteral("Email"), email_);
    message_ = new QPlainTextEdit(fields);
    message_->setPlaceholderText(QStringLiteral("Describe your issue or question in detail..."));
    message_->setAccessibleName(QStringLiteral("Message"));
    // Readers list the area the text is typed in as a focusable object of its own.
    message_->viewport()->setAccessibleName(QStringLiteral("Message"));
    // Without this, Tab would type a tab character and the keyboard could not move on from the
    // box.
    message_->setTabChangesFocus(true);
    // The box can grow from 105 to 210 pixels; a longer message scrolls inside it.
    message_->setMinimumHeight(105);
    message_->setMaximumHeight(210);
    // The editor has child widgets of its own. A style without a selector would reach them too and
    // repeat the border and padding inside the box; the selector keeps it to the editor.
    message_->setStyleSheet(QStringLiteral("QPlainTextEdit { ") + fieldStyle() + QStringLiteral(" }"));
    addField(QStringLiteral("Message"), message_);

    banner_ = new TintedBox(p.red, 0.1, 0.3, fields);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(24, 14, 24, 14);
    bannerRow->setSpacing(12);
    bannerRow->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), 22, QStringLiteral("red"), banner_));
    bannerText_ = label(QString(), banner_, 0, QFont::Normal, QStringLiteral("red"));
    bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The stretch gives the text all the width left beside the icon.
    bannerRow->addWidget(bannerText_, 1);
    // Hidden until render() receives a state with an error.
    banner_->hide();
    column->addWidget(banner_);

    send_ = new SupportFormButton(QStringLiteral("paperplane.fill"), QStringLiteral("Send Message"), p.blue,
        SupportFormButton::Look::filled, fields);
    cancel_ = new SupportFormButton(
        QStringLiteral("xmark"), QStringLiteral("Cancel"), p.gray, SupportFormButton::Look::outlined, fields);
    auto* buttons = new QVBoxLayout();
    buttons->setSpacing(16);
    buttons->addWidget(send_);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    // Takes up the spare height in a tall window, so the fields and buttons stay together at the
    // top.
    column->addStretch();
    scroll->setWidget(fields);
    formColumn->addWidget(scroll, 1);
    pages_->addWidget(form_);

    // The success view.
    success_ = new QWidget(pages_);
    auto* successColumn = new QVBoxLayout(success_);
    successColumn->setContentsMargins(40, 12, 40, 40);
    auto* topBar = new QHBoxLayout();
    auto* barTitle = label(QStringLiteral("Support"), success_, 17, QFont::DemiBold);
    barTitle->setAlignment(Qt::AlignCenter);
    // This button and the large one at the bottom of the page both end in the model's dismiss().
    auto* barDone = new IconButton(QStringLiteral("checkmark"), QStringLiteral("Done"), success_);
    barDone->setSymbolColor(p.blue);
    barDone->setToolTip(QStringLiteral("Done"));
    topBar->addStretch();
    topBar->addWidget(barTitle, 1);
    topBar->addWidget(barDone);
    successColumn->addLayout(topBar);
    successColumn->addStretch();
    auto* mark = symbol(QStringLiteral("checkmark.circle.fill"), 100, QStringLiteral("green"), success_);
    successColumn->addWidget(mark, 0, Qt::AlignHCenter);
    successColumn->addSpacing(50);
    auto* sent = label(QStringLiteral("Message sent"), success_, 34, QFont::Bold);
    AccessibleControl::makeHeading(sent);
    sent->setAlignment(Qt::AlignCenter);
    successColumn->addWidget(sent);
    successColumn->addSpacing(20);
    auto* reply = label(QStringLiteral("Voltaro Support will reply to the email address you provided."), success_, 22,
        QFont::Normal, QStringLiteral("secondaryLabel"));
    reply->setAlignment(Qt::AlignCenter);
    reply->setContentsMargins(20, 0, 20, 0);
    successColumn->addWidget(reply);
    successColumn->addStretch();
    done_ = new SupportFormButton(
        QStringLiteral("checkmark"), QStringLiteral("Done"), p.green, SupportFormButton::Look::filled, success_);
    successColumn->addWidget(done_);
    pages_->addWidget(success_);

    // textEdited reports only what the user types, not text set by code. QPlainTextEdit has no
    // such signal, so the message box uses textChanged, which reports both; the model drops a
    // value equal to the one it holds.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& v) { model_->setName(v); });
    connect(email_, &QLineEdit::textEdited, this, [this](const QString& v) { model_->setEmail(v); });
    connect(message_, &QPlainTextEdit::textChanged, this, [this] { model_->setMessage(message_->toPlainText()); });
    connect(send_, &QAbstractButton::clicked, this, [this] { model_->submit(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { model_->dismiss(); });
    connect(done_, &QAbstractButton::clicked, this, [this] { model_->dismiss(); });
    connect(barDone, &QAbstractButton::clicked, this, [this] { model_->dismiss(); });
    // submit() calls this before it publishes the sending state. The focus has then already left
    // the field when render() disables it; otherwise Qt would hand the focus on to another widget
    // by itself.
    model_->dismissKeyboard = [fields] { fields->setFocus(Qt::OtherFocusReason); };

    // render() touches widgets of both pages and asks the model, so the subscription comes after
    // all of them exist.
    subscription_ = model_->state.subscribe([this](const SupportFormModel::State& s) { render(s); });
}

SupportFormView::~SupportFormView()
{
    // Stops the calls to render() before the model and the widgets it uses are destroyed.
    subscription_.reset();
}

QWidget* SupportFormView::currentPage() const
{
    return pages_->currentWidget();
}

void SupportFormView::render(const SupportFormModel::State& s)
{
    pages_->setCurrentWidget(s.success ? success_ : form_);
    // The inputs are locked while sending, so the text on screen stays the text that was sent.
    // After a failure they open again with their contents.
    for (QWidget* input :
        {static_cast<QWidget*>(name_), static_cast<QWidget*>(email_), static_cast<QWidget*>(message_)})
        input->setEnabled(!s.isSending);
    banner_->setVisible(s.error.has_value());
    // Without an error the text is emptied as well, so the hidden banner keeps no old message.
    bannerText_->setText(s.error.value_or(QString()));
    send_->setText(s.isSending ? QStringLiteral("Sending…") : QStringLiteral("Send Message"));
    send_->setSymbol(s.isSending ? QStringLiteral("paperplane") : QStringLiteral("paperplane.fill"));
    // Worked out again for each state, so the button follows the typing: it needs three fields
    // that are not blank and no delivery under way. A badly formed address leaves it enabled, and
    // the banner reports that after the click.
    send_->setEnabled(model_->canSubmit());
    cancel_->setEnabled(model_->canDismiss());
    // The cover this form is shown in must not close while a message is on its way: its back
    // button (and its Escape) wait with Cancel.
    if (QWidget* cover = parentWidget())
        for (auto* back : cover->findChildren<IconButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (back->accessibleName() == QLatin1String("Back"))
                back->setEnabled(model_->canDismiss());
}

} // namespace voltaro
