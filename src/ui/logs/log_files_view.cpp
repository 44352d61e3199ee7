/*
 * Builds the log files screen and the rows in its list. The model publishes its state, render()
 * picks the loading, list or empty page, and rebuildRows() replaces the rows when the ids differ
 * from those on show. Input goes the other way, from a row through its Actions callbacks to the
 * screen, which opens the viewer, the share menu or a confirmation. Once a delete is confirmed,
 * the model carries it out and its new state comes back through render().
 */
#include "ui/logs/log_files_view.h"

#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/accessible_menu.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/painting.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/theme.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"
#include "ui/logs/log_file_viewer.h"
#include "ui/logs/log_share_menu.h"
#include "ui/shell/presentation_host.h"

#include "ui/kit/icon_registry.h"
#include "ui/kit/scheme_colors.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>

namespace voltaro {

using namespace FleetWidgets;

namespace {

// A destructive action behind a confirmation: "Cancel" and the destructive button.
void confirmDestructive(QWidget* from, const QString& title, const QString& message, const QString& confirmTitle,
    std::function<void()> onConfirm)
{
    if (auto* host = PresentationHost::of(from)) {
        host->alert(
            title, message, {{QStringLiteral("Cancel"), false, {}, true}, {confirmTitle, true, std::move(onConfirm)}});
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, from);
    // The message can hold a file's display name, and by default QMessageBox guesses the format
    // and could show such a name as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(QMessageBox::Cancel);
    QAbstractButton* confirm = box->addButton(confirmTitle, QMessageBox::DestructiveRole);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [confirm, onConfirm](QAbstractButton* clicked) {
        if (clicked == confirm && onConfirm)
            onConfirm();
    });
    // open() returns at once, so onConfirm runs after the caller has returned and must own
    // whatever it uses.
    box->open();
}

} // namespace

// ---- Row ----

LogFileRow::LogFileRow(LogFileInfo logFile, Actions actions, QWidget* parent)
    : QWidget(parent)
    , logFile_(std::move(logFile))
    , actions_(std::move(actions))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(logFile_.displayName());
    AccessibleControl::make(this, AccessibleControl::Kind::button, [this] {
        if (actions_.onTap)
            actions_.onTap(logFile_);
    });
    setAccessibleDescription(detailText());
    const auto& p = Palette::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    auto* icon = symbol(QStringLiteral("doc.text.fill"), 24, QStringLiteral("blue"), this);
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* title = label(logFile_.displayName(), this, 15, QFont::DemiBold);
    title->setWordWrap(false);
    column->addWidget(title);
    column->addWidget(label(detailText(), this, 12, QFont::Normal, QStringLiteral("secondaryLabel")));
    row->addLayout(column, 1);
    share_ = logsIconButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share"), p.blue, this);
    AccessibleMenu::makeOpener(share_);
    delete_ = logsIconButton(QStringLiteral("trash"), QStringLiteral("Delete"), p.red, this);
    row->addWidget(share_);
    row->addWidget(delete_);
    // An Actions member may be left empty, so it is tested before the call, here as in the key,
    // mouse and menu handlers. The reference handed out is to the row's own copy and ends with the
    // row.
    connect(share_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onShare)
            actions_.onShare(logFile_, share_);
    });
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onDelete)
            actions_.onDelete(logFile_);
    });
}

QString LogFileRow::detailText() const
{
    // The duration is optional: without it the line has two parts and one bullet, with it three
    // parts and two bullets.
    QStringList parts {logFile_.formattedDate, logFile_.formattedSize};
    if (logFile_.sessionDuration)
        parts << *logFile_.sessionDuration;
    return parts.join(QStringLiteral(" • "));
}

void LogFileRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves room inside the widget for the shadow, which is shifted 2 down: a 100 by 60 row gives
    // a 96 by 55 card at (2, 1), with 4 free below and 1 above.
    const QRectF card = QRectF(rect()).adjusted(2, 1, -2, -4);
    const auto& p = Palette::current();
    paintSoftShadow(painter, card, 12, withOpacity(p.blue, 0.1), 4, QPointF(0, 2));
    paintGlassCard(painter, card, 12, p.blue, Theme::shared().scheme());
    if (hasFocus())
        paintFocusRing(painter, card, 12);
}

void LogFileRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The release has to land inside the row: pressing here, dragging out and letting go opens
    // nothing. The test is needed because the pressed widget still gets a release that happens
    // outside its bounds.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && actions_.onTap)
        actions_.onTap(logFile_);
}

void LogFileRow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A key its Share or Delete button left alone is theirs (Return presses the focused
        // button), not the row's.
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        // Holding the key down sends repeats, which would otherwise open the file again and again.
        if (actions_.onTap && !event->isAutoRepeat())
            actions_.onTap(logFile_);
        return;
    case Qt::Key_Delete:
        if (actions_.onDelete)
            actions_.onDelete(logFile_);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Rows follow each other in one column: the arrows walk it.
        if (auto* column = parentWidget()) {
            // Relies on the child order matching the order on screen, which holds because
            // rebuildRows() creates the rows from top to bottom under one parent. With three rows,
            // Down on the last gives 3 and Up on the first gives -1; both are out of range and the
            // focus stays.
            const auto rows = column->findChildren<LogFileRow*>(QString(), Qt::FindDirectChildrenOnly);
            const qsizetype at = rows.indexOf(this) + (event->key() == Qt::Key_Up ? -1 : 1);
            if (at >= 0 && at < rows.size())
                rows[at]->setFocus(Qt::TabFocusReason);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void LogFileRow::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    // A new menu is made for each request and goes when it closes; the row as its parent covers
    // the case where the row is destroyed first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this, [this] {
        if (actions_.onTap)
            actions_.onTap(logFile_);
    });
    connect(menu->addAction(QStringLiteral("Share…")), &QAction::triggered, this, [this] {
        if (actions_.onShare)
            actions_.onShare(logFile_, share_);
    });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Delete…")), &QAction::triggered, this, [this] {
        if (actions_.onDelete)
            actions_.onDelete(logFile_);
    });
    AccessibleMenu::popUp(menu, event->globalPos());
}

void LogFileRow::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // paintEvent() draws the ring from hasFocus(), so a focus change needs a repaint.
    update();
}

void LogFileRow::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- Screen ----

LogsView::LogsView(LogSharingServices services, std::unique_ptr<LogFilesModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(model ? std::move(model) : std::make_unique<LogFilesModel>())
    , sharing_(std::move(services))
{
    const auto& p = Palette::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ScreenHeader::Config header;
    header.icon = QStringLiteral("doc.text.fill");
    header.title = QStringLiteral("Logs");
    header.subtitle = QStringLiteral("Debug logs from Voltaro sessions");
    header.gradientColors = {p.green, p.blue};
    column->addWidget(new ScreenHeader(header, this));

    // The cover's own bar carries the way back; the header only names the screen.
    auto* switchBand = new QWidget(this);
    auto* switchRow = new QVBoxLayout(switchBand);
    switchRow->setContentsMargins(20, 12, 20, 12);
    // Reading and writing both go through the model, so flipping the switch also starts a reload
    // and brings up the loading page until the list is in.
    switch_ = new ToggleCard(QString(), QStringLiteral("File Logging"),
        QStringLiteral("Save debug information to log files"),
        Binding<bool> {[this] { return model_->state->isFileLoggingEnabled; },
            [this](const bool& on) { model_->setFileLoggingEnabled(on); }},
        false, p.green, {}, switchBand);
    switchRow->addWidget(switch_);
    column->addWidget(switchBand);

    content_ = new QStackedWidget(this);
    column->addWidget(content_, 1);

    loading_ = new QWidget(content_);
    auto* loadingColumn = new QVBoxLayout(loading_);
    auto* loadingText
        = label(QStringLiteral("Loading log files..."), loading_, 0, QFont::Normal, QStringLiteral("secondaryLabel"));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingColumn->addStretch();
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch();
    content_->addWidget(loading_);

    list_ = new QWidget(content_);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* summary = new QHBoxLayout();
    summary->setContentsMargins(20, 16, 20, 16);
    auto* summaryTexts = new QVBoxLayout();
    summaryTexts->setSpacing(4);
    summaryTitle_ = label(QString(), list_, 20, QFont::DemiBold);
    summarySize_ = label(QString(), list_, 12, QFont::Normal, QStringLiteral("secondaryLabel"));
    summaryTexts->addWidget(summaryTitle_);
    summaryTexts->addWidget(summarySize_);
    summary->addLayout(summaryTexts, 1);
    deleteAll_ = new UnifiedButton(QStringLiteral("Delete All"), QStringLiteral("trash.fill"), p.red,
        UnifiedButton::Style::destructive, UnifiedButton::Size::small, list_);
    connect(deleteAll_, &QAbstractButton::clicked, this, &LogsView::confirmDeleteAll);
    summary->addWidget(deleteAll_, 0, Qt::AlignVCenter);
    listColumn->addLayout(summary);
    auto* scroll = new QScrollArea(list_);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowsHolder = new QWidget(scroll);
    rowsColumn_ = new QVBoxLayout(rowsHolder);
    rowsColumn_->setContentsMargins(20, 4, 20, 16);
    rowsColumn_->setSpacing(8);
    // The stretch pushes the rows to the top and must stay the last item; rebuildRows() inserts in
    // front of it, counting up from 0.
    rowsColumn_->addStretch();
    scroll->setWidget(rowsHolder);
    listColumn->addWidget(scroll, 1);
    content_->addWidget(list_);

    empty_ = new QWidget(content_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(16);
    emptyColumn->setContentsMargins(40, 0, 40, 0);
    emptyColumn->addStretch();
    emptySymbol_ = new QLabel(empty_);
    emptySymbol_->setAlignment(Qt::AlignCenter);
    emptyTitle_ = label(QString(), empty_, 22, QFont::DemiBold);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyMessage_ = label(QString(), empty_, 0, QFont::Normal, QStringLiteral("secondaryLabel"));
    emptyMessage_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptySymbol_);
    emptyColumn->addWidget(emptyTitle_);
    emptyColumn->addWidget(emptyMessage_);
    emptyColumn->addStretch();
    content_->addWidget(empty_);

    // The desktop form of pulling the list down.
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // The key acts while this screen or a child of it has the focus, so it stays out of other
    // screens in the same window.
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, [this] { model_->refreshLogFiles(); });

    // Comes last because render() uses the switch, all three pages and their labels.
    subscription_ = model_->state.subscribe([this](const LogFilesModel::State& s) { render(s); });
}

LogsView::~LogsView()
{
    // Ends the callbacks while the model and the child widgets still exist; both are destroyed
    // after this body.
    subscription_.reset();
}

void LogsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Once per opening: coming back from the viewer does not reload the list.
    if (!appeared_) {
        appeared_ = true;
        model_->onAppear();
    }
}

std::vector<LogFileRow*> LogsView::rows() const
{
    std::vector<LogFileRow*> result;
    for (int i = 0; i < rowsColumn_->count(); ++i)
        if (auto* row = qobject_cast<LogFileRow*>(rowsColumn_->itemAt(i)->widget()))
            result.push_back(row);
    return result;
}

QWidget* LogsView::currentContent() const
{
    return content_->currentWidget();
}

void LogsView::render(const LogFilesModel::State& s)
{
    // The flag can change without the switch being touched, as when onAppear() reads it from the
    // logger again.
    switch_->refresh();
    switch (model_->content()) {
    case LogFilesModel::Content::loading:
        content_->setCurrentWidget(loading_);
        break;
    case LogFilesModel::Content::list:
        summaryTitle_->setText(model_->summaryTitle());
        summarySize_->setText(model_->totalSizeText());
        deleteAll_->setVisible(!s.logFiles.empty());
        content_->setCurrentWidget(list_);
        break;
    case LogFilesModel::Content::empty: {
        SchemeColors::setLabelIcon(
            emptySymbol_, model_->emptySymbol(), QSize(48, 48), Palette::current().secondaryLabel);
        emptyTitle_->setText(model_->emptyTitle());
        emptyMessage_->setText(model_->emptyMessage());
        content_->setCurrentWidget(empty_);
        break;
    }
    }
    // Done for the loading page too. Starting a reload changes isLoading but not logFiles, so the
    // ids match and the rows stay; an empty list clears them.
    rebuildRows(s.logFiles);
}

void LogsView::rebuildRows(const std::vector<LogFileInfo>& files)
{
    std::vector<QUuid> ids;
    ids.reserve(files.size());
    for (const auto& f : files)
        ids.push_back(f.id);
    // The order counts as well: going from [a, b, c] to [a, c] or to [b, a, c] rebuilds all the
    // rows, not just those that moved.
    if (ids == shownIds_)
        return;
    shownIds_ = ids;
    // Keep the keyboard where it was when the focused row goes.
    const bool hadFocus = list_->isAncestorOf(QApplication::focusWidget());
    // The focus is read above, before this loop, because hiding a focused row moves it elsewhere.
    // rows() returns a vector of its own, so taking rows out of the layout does not upset the
    // loop.
    for (LogFileRow* row : rows()) {
        rowsColumn_->removeWidget(row);
        row->hide();
        // deleteLater() lets event handling still under way on the row finish first;
        // removeWidget() has already taken the row out of what rows() finds.
        row->deleteLater();
    }
    // QPointer turns null once the screen is destroyed, so a late call does nothing. One set of
    // callbacks is copied into the rows, and each row supplies its own record when it calls.
    QPointer<LogsView> self(this);
    LogFileRow::Actions actions;
    actions.onTap = [self](const LogFileInfo& f) {
        if (self)
            self->openViewer(f);
    };
    actions.onShare = [self](const LogFileInfo& f, QWidget* anchor) {
        if (self)
            LogShareMenu::popUp(f, self->sharing_, anchor);
    };
    actions.onDelete = [self](const LogFileInfo& f) {
        if (self)
            self->confirmDelete(f);
    };
    int at = 0;
    for (const auto& f : files)
        rowsColumn_->insertWidget(at++, new LogFileRow(f, actions, rowsColumn_->parentWidget()));
    // Deleting one of three rows brings two new widgets, and the first of them takes the focus,
    // not the neighbour of the deleted row.
    if (hadFocus) {
        const auto now = rows();
        if (!now.empty())
            now.front()->setFocus(Qt::OtherFocusReason);
        else
            switch_->setFocus(Qt::OtherFocusReason);
    }
}

void LogsView::openViewer(const LogFileInfo& file)
{
    auto* host = PresentationHost::of(this);
    if (!host)
        return;
    // The viewer takes the record by value, so a later rebuild of the rows does not reach it.
    host->pushCover(new LogFileViewer(file, sharing_.services()), QString());
}

void LogsView::confirmDeleteAll()
{
    QPointer<LogsView> self(this);
    // The number in the message is counted when the question is put, while the delete acts on the
    // model as it is when the user answers.
    confirmDestructive(
        this, QStringLiteral("Delete All Logs"), model_->deleteAllMessage(), QStringLiteral("Delete All"), [self] {
            if (self)
                self->model_->deleteAllLogFiles();
        });
}

void LogsView::confirmDelete(const LogFileInfo& file)
{
    QPointer<LogsView> self(this);
    // The record is captured by value: the reference comes from a row, and that row may be
    // replaced while the question is open.
    confirmDestructive(this, QStringLiteral("Delete Log File"), LogFilesModel::deleteOneMessage(file),
        QStringLiteral("Delete"), [self, file] {
            if (self)
                self->model_->deleteLogFile(file);
        });
}

} // namespace voltaro
