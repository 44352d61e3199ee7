#include "ui/scheduler/time_picker_wheel.h"

#include "platform/format/text_format.h"
#include "platform/runtime/main_queue.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace voltaro {

namespace {
constexpr int kColumnHeight = 120;
} // namespace

ScrollingWheelPicker::ScrollingWheelPicker(QList<int> values, std::function<int()> get, std::function<void(int)> set,
    std::function<QString(int)> formatter, int itemHeight, QWidget* parent)
    : QListWidget(parent)
    , values_(std::move(values))
    , get_(std::move(get))
    , set_(std::move(set))
    , itemHeight_(itemHeight)
{
    setFixedSize(70, kColumnHeight);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Clear rows above and below, so the first and the last value can reach the centre.
    const int edge = (kColumnHeight - itemHeight_) / 2;
    auto spacer = [this, edge] {
        auto* item = new QListWidgetItem(this);
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(QSize(60, edge));
    };
    spacer();
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(17);
    for (const int value : values_) {
        auto* item = new QListWidgetItem(formatter(value), this);
        item->setData(Qt::UserRole, value);
        item->setTextAlignment(Qt::AlignCenter);
        item->setSizeHint(QSize(60, itemHeight_));
        item->setFont(f);
    }
    spacer();
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->flags() != Qt::NoItemFlags)
            choose(item->data(Qt::UserRole).toInt());
    });
    sync(false);
}

void ScrollingWheelPicker::choose(int value)
{
    set_(value);
    sync(true);
}

void ScrollingWheelPicker::sync(bool)
{
    const Palette& pal = Palette::current();
    const int current = get_();
    QListWidgetItem* selected = nullptr;
    for (int row = 1; row <= values_.size(); ++row) {
        QListWidgetItem* it = item(row);
        const bool isSelected = it->data(Qt::UserRole).toInt() == current;
        QFont f = it->font();
        f.setWeight(isSelected ? QFont::DemiBold : QFont::Normal);
        it->setFont(f);
        it->setForeground(isSelected ? pal.blue : pal.label);
        if (isSelected)
            selected = it;
    }
    setAccessibleDescription(selected ? selected->text() : QString());
    // A value that is not in the column highlights nothing and leaves the column where it is.
    if (selected)
        scrollToItem(selected, QAbstractItemView::PositionAtCenter);
}

void ScrollingWheelPicker::keyPressEvent(QKeyEvent* event)
{
    const int index = values_.indexOf(get_());
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        const int step = event->key() == Qt::Key_Up ? -1 : 1;
        const int next
            = index < 0 ? 0 : std::clamp(static_cast<int>(index + step), 0, static_cast<int>(values_.size() - 1));
        choose(values_[next]);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ScrollingWheelPicker::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    // Centred once the column has its size, on the next turn.
    QPointer<ScrollingWheelPicker> self(this);
    MainQueue::post([self] {
        if (self)
            self->sync(false);
    });
}

void ScrollingWheelPicker::paintEvent(QPaintEvent* event)
{
    QListWidget::paintEvent(event);
    // The selection frame marks the centre slot.
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(Palette::current().blue, 0.5), 1.5));
    p.setBrush(Qt::NoBrush);
    const qreal h = itemHeight_ + 4;
    p.drawRoundedRect(QRectF(1, (viewport()->height() - h) / 2 - 1, viewport()->width() - 2, h), 5, 5);
    if (hasFocus()) {
        p.setPen(QPen(Palette::current().focusRing, 2));
        p.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

QString CustomTimePickerWheel::timeText(int hour, int minute)
{
    return formatC("%02d:%02d", hour, minute);
}

CustomTimePickerWheel::CustomTimePickerWheel(std::function<int()> hour, std::function<void(int)> setHour,
    std::function<int()> minute, std::function<void(int)> setMinute, std::function<bool()> expanded,
    std::function<void(bool)> setExpanded, QWidget* parent)
    : QWidget(parent)
    , hour_(std::move(hour))
    , setHour_(std::move(setHour))
    , minute_(std::move(minute))
    , setMinute_(std::move(setMinute))
    , expanded_(std::move(expanded))
    , setExpanded_(std::move(setExpanded))
{
    const Palette& pal = Palette::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    const QString frame = QStringLiteral("border: 1px solid %1; border-radius: %2px; background: %3;")
                              .arg(withOpacity(pal.blue, 0.3).name(QColor::HexArgb))
                              .arg(8)
                              .arg(pal.material.name(QColor::HexArgb));
    compact_ = new QPushButton(this);
    compact_->setCursor(Qt::PointingHandCursor);
    // Return presses it, as Space does (it opens the wheels), and is no Save from here.
    compact_->setAutoDefault(true);
    compact_->setStyleSheet(
        QStringLiteral("QPushButton { %1 padding: 12px 16px; text-align: left; font-size: 20px;"
                       " font-weight: 600; color: %2; } QPushButton:focus { border: 2px solid %3; }")
            .arg(frame, pal.label.name(), pal.focusRing.name()));
    connect(compact_, &QPushButton::clicked, this, [this] {
        setExpanded_(true);
        refresh();
        if (hours_)
            hours_->setFocus();
    });
    column->addWidget(compact_);

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("timePanel"));
    panel_->setStyleSheet(
        QStringLiteral("#timePanel { %1 }").arg(QString(frame).replace(QStringLiteral("8px"), QStringLiteral("12px"))));
    auto* panelColumn = new QVBoxLayout(panel_);
    panelColumn->setContentsMargins(16, 16, 16, 16);
    panelColumn->setSpacing(16);
    auto* header = new QHBoxLayout();
    panelTime_ = new QLabel(panel_);
    panelTime_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600; color: %1;").arg(pal.blue.name()));
    header->addWidget(panelTime_);
    header->addStretch(1);
    auto* collapse = new QPushButton(QStringLiteral("Collapse"), panel_);
    collapse->setFlat(true);
    collapse->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; font-weight: 500; border: none;").arg(pal.blue.name()));
    connect(collapse, &QPushButton::clicked, this, [this] {
        setExpanded_(false);
        refresh();
    });
    header->addWidget(collapse);
    panelColumn->addLayout(header);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(0);
    columns->addStretch(1);
    QList<int> hours;
    for (int h = 0; h < 24; ++h)
        hours.append(h);
    QList<int> minutes;
    for (int m = 0; m < 60; ++m)
        minutes.append(m);
    auto two = [](int v) { return formatC("%02d", v); };
    hours_ = new ScrollingWheelPicker(
        hours, hour_,
        [this](int v) {
            setHour_(v);
            refresh();
        },
        two, 30, panel_);
    hours_->setAccessibleName(QStringLiteral("Hours"));
    minutes_ = new ScrollingWheelPicker(
        minutes, minute_,
        [this](int v) {
            setMinute_(v);
            refresh();
        },
        two, 30, panel_);
    minutes_->setAccessibleName(QStringLiteral("Minutes"));
    auto* colon = new QLabel(QStringLiteral(":"), panel_);
    colon->setFixedSize(20, kColumnHeight);
    colon->setAlignment(Qt::AlignCenter);
    colon->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700;"));
    columns->addWidget(hours_);
    columns->addWidget(colon);
    columns->addWidget(minutes_);
    columns->addStretch(1);
    panelColumn->addLayout(columns);
    setTime_ = new QPushButton(QStringLiteral("Set Time"), panel_);
    setTime_->setFixedWidth(120);
    setTime_->setCursor(Qt::PointingHandCursor);
    setTime_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                       " padding: 10px; font-size: 16px; font-weight: 600; }"
                       " QPushButton:focus { border: 2px solid %2; }")
            .arg(pal.blue.name(), pal.focusRing.name()));
    connect(setTime_, &QPushButton::clicked, this, [this] {
        setExpanded_(false);
        refresh();
        compact_->setFocus();
    });
    panelColumn->addWidget(setTime_, 0, Qt::AlignHCenter);
    column->addWidget(panel_);
    refresh();
}

void CustomTimePickerWheel::refresh()
{
    const QString text = timeText(hour_(), minute_());
    compact_->setText(text + QStringLiteral("   \u2304"));
    compact_->setAccessibleName(QStringLiteral("Target time, %1").arg(text));
    panelTime_->setText(text);
    const bool open = expanded_();
    compact_->setVisible(!open);
    panel_->setVisible(open);
    hours_->sync(true);
    minutes_->sync(true);
}

void CustomTimePickerWheel::keyPressEvent(QKeyEvent* event)
{
    if (expanded_() && event->key() == Qt::Key_Escape) {
        // Escape folds the panel before it reaches the editor; the focus goes back to the time.
        setExpanded_(false);
        refresh();
        compact_->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    if (expanded_() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Return on the open wheels sets the time, as "Set Time" does; it is no Save from here.
        if (!event->isAutoRepeat())
            setTime_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace voltaro
