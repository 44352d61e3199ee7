/*
 * Builds the sound alarm popup once in its constructor and then keeps it current through a single
 * refresh(). User input goes to the model: the switch, the ringtone rows and the test button each
 * call one of its methods. The model publishes the change, a subscription calls refresh(), and
 * that copies the state back into the widgets. No click handler has to update a widget itself, so
 * new state should follow the same loop.
 */
#include "ui/control/sound_alarm/sound_alarm_settings_popup.h"

#include "ui/control/cards/card_surface.h"
#include "ui/control/cards/popup_parts.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/toggle_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// One ringtone: its title, and a checkmark when it is the chosen one.
class RingtoneRow : public QPushButton {
public:
    // Draws itself completely and relies on the button's checked state for the mark. That state is
    // set from outside, by the popup's refresh().
    RingtoneRow(const QString& title, QWidget* parent)
        : QPushButton(title, parent)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFont(cardFont(14, QFont::Normal));
        setMinimumHeight(34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The base class paint is not called, so text, mark and focus frame all have to be drawn
        // here.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(cardColor(QStringLiteral("primary")));
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (isChecked()) {
            const QPixmap pix = IconRegistry::pixmap(
                QStringLiteral("checkmark"), QSize(16, 16), cardColor(QStringLiteral("orange")), devicePixelRatioF());
            // The 16 pixel icon starts 18 pixels from the right edge, which leaves a 2 pixel
            // margin. In a row 34 high its top is at 17 - 8 = 9, so it is centred. If the icon
            // can't be loaded, a text checkmark takes its place.
            if (!pix.isNull())
                p.drawPixmap(QPointF(width() - 18, height() / 2.0 - 8), pix);
            else
                p.drawText(rect(), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("✓"));
        }
        // The rectangle is one pixel smaller each way because drawRect puts the right and bottom
        // lines just outside the size it is given.
        if (hasFocus())
            p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

SoundAlarmSettingsPopup::SoundAlarmSettingsPopup(std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , close_(std::move(close))
{
    setAccessibleName(QStringLiteral("Sound Alarm Settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    auto* title = cardLabel(QStringLiteral("Sound Alarm Settings"), 17, QFont::Bold, this);
    AccessibleControl::makeHeading(title);
    setLabelColor(title, cardColor(QStringLiteral("primary")));
    header->addWidget(title);
    header->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setFlat(true);
    done->setFont(cardFont(15, QFont::DemiBold));
    QPalette pal = done->palette();
    pal.setColor(QPalette::ButtonText, cardColor(QStringLiteral("blue")));
    done->setPalette(pal);
    connect(done, &QPushButton::clicked, this, [this]() {
        if (close_)
            close_();
    });
    header->addWidget(done);
    column->addLayout(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 20, 0, 20);
    body->setSpacing(20);
    // The binding reads from and writes to the model, so the card holds no separate source for the
    // alarm state. The write publishes alarmEnabled, which brings refresh() round to show or hide
    // the sections below.
    switch_ = new ToggleCard(
        QStringLiteral("bell.badge.fill"), QStringLiteral("Sound Alarm Protection"),
        QStringLiteral("Alert when target charge is reached"),
        Binding<bool> {
            [this]() { return model_.alarmEnabled.get(); }, [this](const bool& on) { model_.setAlarmEnabled(on); }},
        false, cardColor(QStringLiteral("orange")), [](bool) {}, this);
    body->addWidget(switch_);

    target_ = new PopupSectionBox(this);
    auto* targetTitle = cardLabel(QStringLiteral("Target Level"), 14, QFont::DemiBold, target_);
    setLabelColor(targetTitle, cardColor(QStringLiteral("primary")));
    target_->column()->addWidget(targetTitle);
    auto* targetRow = new QHBoxLayout;
    // Starts empty; refresh() fills in the text from the selected record.
    targetLine_ = cardLabel(QString(), 14, QFont::Normal, target_);
    setLabelColor(targetLine_, cardColor(QStringLiteral("secondary")));
    auto* fromMain = cardLabel(QStringLiteral("(Set from main control)"), 12, QFont::Normal, target_);
    setLabelColor(fromMain, cardColor(QStringLiteral("blue")));
    targetRow->addWidget(targetLine_);
    targetRow->addStretch();
    targetRow->addWidget(fromMain);
    target_->column()->addLayout(targetRow);
    body->addWidget(target_);

    ringtones_ = new PopupSectionBox(this);
    auto* soundTitle = cardLabel(QStringLiteral("Alarm Sound"), 14, QFont::DemiBold, ringtones_);
    setLabelColor(soundTitle, cardColor(QStringLiteral("primary")));
    ringtones_->column()->addWidget(soundTitle);
    ringtones_->column()->setSpacing(2);
    // Rows are added in list order, and refresh() relies on row i belonging to entry i. Filtering
    // or sorting here would put the checkmark on the wrong row.
    for (const auto& [id, name] : SoundAlarmPopupModel::availableRingtones()) {
        auto* row = new RingtoneRow(name, ringtones_);
        // A named copy, because lambdas before C++20 can't capture a structured binding. Each
        // row's callbacks then hold their own identifier.
        const QString identifier = id;
        // Checked when it is the chosen one; a reader's action on it chooses it, as a click does.
        AccessibleControl::makeCheckable(
            row, [this, identifier] { return model_.selectedRingtone.get() == identifier; });
        connect(row, &QPushButton::clicked, this, [this, identifier]() { model_.selectRingtone(identifier); });
        ringtones_->column()->addWidget(row);
        rows_.push_back(row);
    }
    body->addWidget(ringtones_);

    test_ = new PopupButton(QStringLiteral("Test Sound"), QStringLiteral("play.fill"), QStringLiteral("orange"), this);
    test_->clicked = [this]() { model_.startTestSound(); };
    auto* testRow = new QHBoxLayout;
    testRow->setContentsMargins(20, 0, 20, 0);
    testRow->addWidget(test_);
    body->addLayout(testRow);
    column->addLayout(body);

    // Loaded before the subscriptions exist, so these first assignments don't each trigger a
    // refresh of their own.
    model_.loadAlarmSettings();
    // The subscriptions capture this and are stored as members. They are declared after model_, so
    // they are destroyed before the values they listen to.
    ringtone_ = model_.selectedRingtone.subscribe([this](const QString&) { refresh(); });
    testing_ = model_.isTestingSound.subscribe([this](bool) { refresh(); });
    enabled_ = model_.alarmEnabled.subscribe([this](bool) { refresh(); });
}

bool SoundAlarmSettingsPopup::detailsShown() const
{
    // Asks for the hidden flag and not for isVisible(), which would be false for as long as the
    // popup itself is not on screen. One section is enough to test, since refresh() shows and
    // hides them together.
    return !target_->isHidden();
}

void SoundAlarmSettingsPopup::refresh()
{
    // The details are hidden, not removed, when the alarm is off, so the chosen ringtone and the
    // rows survive switching it off and on.
    const bool on = model_.alarmEnabled.get();
    switch_->refresh();
    target_->setVisible(on);
    ringtones_->setVisible(on);
    test_->setVisible(on);
    targetLine_->setText(model_.targetLine());
    const auto& list = SoundAlarmPopupModel::availableRingtones();
    // The indexes match because rows_ was filled from this same static list. An identifier that is
    // not in the list leaves all rows unchecked.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setChecked(list[i].first == model_.selectedRingtone.get());
    // The grey look does not block clicks here; startTestSound() itself ignores them while a test
    // runs.
    if (model_.isTestingSound.get())
        test_->setLook(QStringLiteral("Playing..."), QString(), QStringLiteral("gray"), 0.6);
    else
        test_->setLook(QStringLiteral("Test Sound"), QStringLiteral("play.fill"), QStringLiteral("orange"));
}

void SoundAlarmSettingsPopup::keyPressEvent(QKeyEvent* event)
{
    // Escape counts as handled only if there is a close callback; otherwise the base class gets
    // it. Nothing in the popup is touched after the callback, which may end its life.
    if (event->key() == Qt::Key_Escape && close_) {
        close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace voltaro
