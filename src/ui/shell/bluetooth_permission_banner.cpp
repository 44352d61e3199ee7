/*
 * Turns the Bluetooth availability into a tinted card, or into nothing when there is nothing to
 * tell. Each report from the monitor goes to display(), which keeps the resulting content in one
 * optional. The text accessors and paintEvent() read that same optional, so the words and the tint
 * belong to the same state. The banner paints the card's background itself; the card widget only
 * lays out the icon, texts and button.
 */
#include "ui/shell/bluetooth_permission_banner.h"

#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

BluetoothPermissionBanner::BluetoothPermissionBanner(BluetoothPermissionMonitor& monitor, QWidget* parent)
    : QWidget(parent)
    , monitor_(monitor)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 0);
    card_ = new QWidget(this);
    outer->addWidget(card_);
    auto* row = new QHBoxLayout(card_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    icon_ = new QLabel(card_);
    icon_->setFixedSize(22, 22);
    row->addWidget(icon_);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_ = new QLabel(card_);
    message_ = new QLabel(card_);
    for (QLabel* l : {title_, message_}) {
        // Plain text keeps Qt from guessing that a message is rich text and interpreting markup in
        // it.
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        texts->addWidget(l);
    }
    QFont tf = font();
    tf.setPixelSize(15);
    tf.setBold(true);
    title_->setFont(tf);
    QFont mf = font();
    mf.setPixelSize(12);
    message_->setFont(mf);
    QPalette white = palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title_->setPalette(white);
    QPalette soft = palette();
    // An alpha of 217 out of 255 is about 85 percent, which sets the message back from the fully
    // white title.
    soft.setColor(QPalette::WindowText, QColor(255, 255, 255, 217));
    message_->setPalette(soft);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    button_ = new QPushButton(card_);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,64); border: none; border-radius: 8px;"
                       " padding: 6px 12px; font-weight: 600; }"
                       "QPushButton:focus { border: 2px solid white; outline: none; }"
                       "QPushButton:pressed { background: rgba(255,255,255,40); }"));
    connect(button_, &QPushButton::clicked, this, [this] { monitor_.openBluetoothSettings(); });
    row->addWidget(button_, 0, Qt::AlignVCenter);
    // display() writes to the icon, labels and button, so the subscription is made only after all
    // of them exist.
    subscription_ = monitor_.availability.subscribe([this](BluetoothAvailability a) { display(a); });
}

void BluetoothPermissionBanner::display(BluetoothAvailability availability)
{
    content_ = BluetoothPermissionMonitor::bannerContent(availability, monitor_.bluetoothServiceRunning());
    // Without content the labels keep their old text but are hidden with the banner, and title(),
    // message() and hasButton() already answer as empty because they read content_.
    setVisible(content_.has_value());
    if (!content_)
        return;
    icon_->setPixmap(IconRegistry::pixmap(content_->icon, QSize(22, 22), Qt::white, devicePixelRatioF()));
    title_->setText(content_->title);
    message_->setText(content_->message);
    button_->setText(content_->buttonLabel);
    button_->setAccessibleName(content_->buttonLabel);
    button_->setVisible(content_->showButton);
    setAccessibleName(content_->title);
    // The tint lives in no child widget, so a repaint is requested here for a change of tint to
    // show.
    update();
}

QString BluetoothPermissionBanner::title() const
{
    return content_ ? content_->title : QString();
}

QString BluetoothPermissionBanner::message() const
{
    return content_ ? content_->message : QString();
}

bool BluetoothPermissionBanner::hasButton() const
{
    // Answers from the content, not from the button's visibility, which in Qt is also false while
    // a parent is hidden.
    return content_ && content_->showButton;
}

void BluetoothPermissionBanner::paintEvent(QPaintEvent*)
{
    if (!content_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // White text needs deep tints: the light-scheme red, and darker orange and grey.
    QColor tint = Palette::of(ColorScheme::light).named(content_->tint);
    if (content_->tint == QLatin1String("orange"))
        tint = QColor(0xB8, 0x58, 0x00);
    else if (content_->tint == QLatin1String("grey") || content_->tint == QLatin1String("gray"))
        tint = QColor(0x5C, 0x5C, 0x62);
    // The card is a direct child, so its geometry is already in the banner's coordinates, and the
    // outer margins (16 at the sides, 8 on top) stay unpainted.
    p.fillPath(roundedPath(QRectF(card_->geometry()), 14), tint);
}

} // namespace voltaro
