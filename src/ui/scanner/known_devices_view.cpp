/*
 * Shows the remembered devices as a sheet with one row each, or a placeholder when there are none.
 * Showing the sheet loads the model, and each published change of its list replaces the whole body
 * below the title bar. Rows never change the list themselves: they call back into the model, which
 * publishes, which rebuilds. The old body is only deleted later, so a handler in a row can finish
 * after its row has left the sheet.
 */
#include "ui/scanner/known_devices_view.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/accessible_menu.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/palette.h"
#include "ui/kit/unified_button.h"
#include "ui/scanner/scanner_parts.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// Declared ahead because the row's constructor calls it, while its definition needs the complete
// row type.
void installRowAccessibility();

// One remembered dongle. Delete (or Backspace), the context menu and the hover button forget it.
class DeviceRow : public QWidget {
public:
    // Takes everything it displays from the device at construction and keeps only the callback, so
    // a changed device needs a new row. The callback must hold a function, as it is called without
    // a check.
    DeviceRow(const PreviouslyConnectedDevice& device, std::function<void()> onDelete, QWidget* parent)
        : QWidget(parent)
        , onDelete_(std::move(onDelete))
    {
        const auto look = KnownDevicesModel::row(device);
        const Palette& pal = Palette::current();
        setFocusPolicy(Qt::StrongFocus);
        installRowAccessibility();
        // Heard as an item of the list, by the device, what tells it from another of that name, and
        // when it was last connected.
        setAccessibleName(
            QStringLiteral("%1, %2, last connected %3").arg(device.name, look.shortIdentifier, look.lastConnectedText));
        setObjectName(QStringLiteral("row-") + device.uuid.toString(QUuid::WithoutBraces));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(16);
        const QColor accent = scannerColor(look.accent);
        // An icon button used as a picture: it takes no focus and lets the mouse through, so
        // clicks and hovering reach the row.
        auto* badge = new IconButton(look.symbol, device.name, this);
        badge->setFocusPolicy(Qt::NoFocus);
        badge->setSymbolColor(accent);
        badge->setFill(withOpacity(accent, 0.15));
        badge->setDiameter(48);
        badge->setSymbolSize(22);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(badge);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        texts->addWidget(plainLabel(device.name, 16, QFont::DemiBold, pal.label, this, Qt::AlignLeft));
        auto* meta = new QHBoxLayout();
        meta->setSpacing(8);
        meta->addWidget(plainLabel(look.lastConnectedText, 12, QFont::Normal, pal.secondaryLabel, this, Qt::AlignLeft));
        // The tag exists only for a device with power delivery; the stretch after it keeps the
        // texts to the left.
        if (look.showsPowerDeliveryTag) {
            auto* tag = plainLabel(QStringLiteral("\u26A1 PD"), 9, QFont::DemiBold, pal.orange, this);
            tag->setObjectName(QStringLiteral("pdTag"));
            tag->setWordWrap(false);
            // The colour is written with its alpha, which the default name format would drop,
            // leaving a solid orange behind orange text.
            tag->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 6px; padding: 2px 6px; }")
                                   .arg(withOpacity(pal.orange, 0.15).name(QColor::HexArgb)));
            meta->addWidget(tag);
        }
        meta->addStretch(1);
        texts->addLayout(meta);
        line->addLayout(texts, 1);
        auto* id = plainLabel(look.shortIdentifier, 11, QFont::Normal, withOpacity(pal.secondaryLabel, 0.6), this);
        // Replaces the label's whole font, so the pixel size is set again. The style hint asks for
        // another fixed-width font if the named family is missing.
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(11);
        id->setFont(mono);
        line->addWidget(id);
        remove_ = new IconButton(QStringLiteral("trash"), QStringLiteral("Delete"), this);
        remove_->setSymbolColor(pal.red);
        remove_->setObjectName(QStringLiteral("deleteButton"));
        // Kept out of the Tab order, as the focused row already answers Delete itself; each row is
        // a single stop.
        remove_->setFocusPolicy(Qt::NoFocus);
        // A hidden widget takes no room in the layout, so the text column, the one with stretch,
        // is wider until the button appears.
        remove_->setVisible(false);
        connect(remove_, &QAbstractButton::clicked, this, [this] { onDelete_(); });
        line->addWidget(remove_);
    }

protected:
    void enterEvent(QEnterEvent*) override { remove_->setVisible(true); }
    // The button shows while the row is hovered or focused. Each handler that ends one condition
    // asks for the other, so the button stays when the pointer leaves a focused row.
    void leaveEvent(QEvent*) override { remove_->setVisible(hasFocus()); }
    void focusInEvent(QFocusEvent*) override
    {
        remove_->setVisible(true);
        // The focus ring is drawn in paintEvent, so a change of focus needs a repaint.
        update();
    }
    void focusOutEvent(QFocusEvent*) override
    {
        remove_->setVisible(underMouse());
        update();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            // The callback may rebuild the list and take this row out of it, so nothing more is
            // done with the row afterwards.
            onDelete_();
            return;
        }
        // Other keys go to the base class, which ignores them so that they can reach the parent
        // widgets.
        QWidget::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        QAction* del = menu.addAction(QStringLiteral("Delete"));
        // Getting anything but the Delete action back leaves the device alone.
        if (AccessibleMenu::exec(&menu, event->globalPos()) == del)
            onDelete_();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel because the two-pixel ring is centred on the edge: on a row 100 wide
        // it covers 0 to 100 and is not clipped.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::current().secondaryBackground);
        p.drawRoundedRect(r, 10, 10);
        if (hasFocus()) {
            p.setPen(QPen(Palette::current().focusRing, 2));
            // No brush, so the second pass adds the ring without painting over the fill.
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 10, 10);
        }
    }

private:
    std::function<void()> onDelete_;
    IconButton* remove_ = nullptr;
};

// A row is a list item, not a filler: it opens nothing, and Delete forgets it.
class DeviceRowAccessible : public WithOpenMenus<QAccessibleWidget> {
public:
    explicit DeviceRowAccessible(QWidget* row)
        : WithOpenMenus<QAccessibleWidget>(row, QAccessible::ListItem)
    {
    }
};

// Accessibility factories are asked about objects of all kinds, so this one returns null for
// whatever is not a row. The cast is dynamic_cast because the row has no Q_OBJECT and its
// meta-object is that of QWidget.
QAccessibleInterface* deviceRowFactory(const QString&, QObject* object)
{
    if (auto* row = dynamic_cast<DeviceRow*>(object))
        return new DeviceRowAccessible(row);
    return nullptr;
}

void installRowAccessibility()
{
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first row and later rows only pass through.
    static const bool installed = [] {
        QAccessible::installFactory(deviceRowFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// Builds only the fixed part, the title bar; the body is left to rebuild().
KnownDevicesView::KnownDevicesView(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Known Devices"));
    setMinimumSize(420, 420);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(20, 12, 20, 12);
    auto* title = plainLabel(
        QStringLiteral("Known Devices"), 17, QFont::DemiBold, Palette::current().label, this, Qt::AlignLeft);
    AccessibleControl::makeHeading(title);
    bar->addWidget(title, 1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    QFont f = done->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    done->setFont(f);
    done->setFlat(true);
    connect(done, &QPushButton::clicked, this, [this] {
        // The sheet closes the dialog that holds it; in a window that is not a dialog the button
        // does nothing.
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            dialog->close();
    });
    bar->addWidget(done);
    column_->addLayout(bar);
    // Subscribed last, since rebuild() puts the body into column_, which must exist by then.
    subscription_ = model_.devices.subscribe([this](const auto&) { rebuild(); });
}

void KnownDevicesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Loads at each showing, so a sheet that is hidden and shown again picks up devices stored in
    // between.
    model_.loadDevices();
}

void KnownDevicesView::rebuild()
{
    // Null on the first build, when there is nothing to take down.
    if (body_) {
        // Taken out of the tree at once; deleted later, since a control inside it may be the one
        // whose handler led here.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    const Palette& pal = Palette::current();
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setSpacing(0);
    const auto& devices = model_.devices.get();
    if (devices.empty()) {
        // No row is left to take the focus for the sheet.
        setFocusProxy(nullptr);
        col->setContentsMargins(40, 20, 40, 20);
        col->addStretch(1);
        col->addWidget(
            iconLabel(QStringLiteral("antenna.radiowaves.left.and.right.slash"), 60, withOpacity(pal.gray, 0.5), body_),
            0, Qt::AlignHCenter);
        col->addSpacing(20);
        col->addWidget(plainLabel(QStringLiteral("No Known Devices"), 22, QFont::DemiBold, pal.label, body_));
        col->addSpacing(20);
        col->addWidget(plainLabel(QStringLiteral("Previously connected devices will appear here"), 15, QFont::Normal,
            pal.secondaryLabel, body_));
        col->addStretch(1);
    } else {
        col->setContentsMargins(0, 0, 0, 0);
        // Made without a parent; the scroll area takes ownership below.
        auto* list = new QWidget();
        list->setAccessibleName(QStringLiteral("Known Devices"));
        AccessibleControl::make(list, AccessibleControl::Kind::list, {});
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(20, 8, 20, 8);
        rows->setSpacing(8);
        auto* header = plainLabel(model_.headerText(), 15, QFont::Medium, pal.secondaryLabel, list, Qt::AlignLeft);
        header->setObjectName(QStringLiteral("header"));
        rows->addWidget(header);
        QWidget* firstRow = nullptr;
        for (const auto& device : devices) {
            // The device is captured by value: deleting replaces the list the loop reads from, and
            // the row's handler may outlive that list.
            auto* row = new DeviceRow(
                device, [this, device] { model_.deleteDevice(device); }, list);
            if (!firstRow)
                firstRow = row;
            rows->addWidget(row);
        }
        rows->addWidget(plainLabel(QStringLiteral("These devices will be tried first when scanning. Press Delete or "
                                                  "right-click a device to remove it."),
            12, QFont::Normal, pal.secondaryLabel, list, Qt::AlignLeft));
        rows->addStretch(1);
        auto* area = new QScrollArea(body_);
        // Tab goes through what the area holds (the area follows the focus); the area is no stop.
        area->setFocusPolicy(Qt::NoFocus);
        area->setWidget(list);
        // Lets the list grow to the area's width, so that the rows span the sheet.
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        col->addWidget(area, 1);
        auto* clear = new UnifiedButton(QStringLiteral("Clear List"), QStringLiteral("trash.fill"), pal.red,
            UnifiedButton::Style::destructive, UnifiedButton::Size::large, body_);
        clear->setObjectName(QStringLiteral("clearList"));
        // Only asks; the list stays until the question is answered.
        connect(clear, &QAbstractButton::clicked, this, [this] { requestClearAll(); });
        auto* bar = new QHBoxLayout();
        bar->setContentsMargins(20, 8, 20, 20);
        bar->addWidget(clear);
        col->addLayout(bar);
        // Focus given to the sheet lands on the first row, which exists because the list is not
        // empty. After a deletion this points at the new first row.
        setFocusProxy(firstRow);
    }
    column_->addWidget(body_, 1);
    // A child created under a parent that is already visible starts hidden.
    body_->show();
}

// Returns with the question still open. The box deletes itself on closing, so a caller must not
// keep the pointer beyond that.
QMessageBox* KnownDevicesView::requestClearAll()
{
    model_.showClearConfirmation.set(true);
    // Modal to the sheet itself, so that it opens over it.
    const QString title = QStringLiteral("Clear All Devices?");
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("clearConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(model_.clearConfirmationMessage());
    // The reject role also makes this the button that Escape stands for.
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto* clear = box->addButton(QStringLiteral("Clear All"), QMessageBox::DestructiveRole);
    // Compares the button itself, so only "Clear All" empties the list. The flag is lowered first,
    // before the list change triggers a rebuild.
    connect(box, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* chosen) {
        model_.showClearConfirmation.set(false);
        if (chosen == clear)
            model_.clearAllDevices();
    });
    // Covers a dismissal as well as Cancel; lowering the flag twice does no harm.
    connect(box, &QMessageBox::rejected, this, [this] { model_.showClearConfirmation.set(false); });
    // Does not wait for an answer, which is why both handlers are connected beforehand.
    box->open();
    return box;
}

} // namespace voltaro
