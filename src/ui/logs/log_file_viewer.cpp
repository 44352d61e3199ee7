/*
 * Shows one log file as text, with find, refresh and share actions. The constructor builds every
 * widget and then subscribes to the model: state changes arrive in render, which fills the text
 * and picks the loading, error or text page, and a request counter asks for jumps to the end. In
 * the other direction, the text view tells the model how far the reader scrolled, so scrolling by
 * the program has to stay distinguishable from scrolling by hand. Showing and hiding the widget
 * tell the model when it appears and disappears.
 */
#include "ui/logs/log_file_viewer.h"

#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/accessible_menu.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/screen_header.h"
#include "ui/logs/log_share_menu.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>

namespace voltaro {

using namespace FleetWidgets;

// ---- Text ----

LogTextView::LogTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // setReadOnly replaces the interaction flags, so keyboard selection has to be added after it.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // With no horizontal scroll bar, a long unbroken run must wrap inside a word or its end could
    // not be reached.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent bar keeps the text width constant, so lines do not wrap anew once the text
    // outgrows the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(QStringLiteral("Loading..."));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    setFont(mono);
    document()->setDocumentMargin(16);
    setAccessibleName(QStringLiteral("Log text"));
    // A move of the scroll bar by the user (arrows, page, drag) counts; the program's own do not.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) { scrollBarAction_ = true; });
    // actionTriggered comes before the value changes, so the mark set there identifies this change
    // as the user's and is used up here.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) {
        if (!scrollBarAction_)
            return;
        scrollBarAction_ = false;
        emit userScrolled(fontMetrics().lineSpacing()); // at least one line moved
    });
}

template <class F> void LogTextView::byUser(F&& handle)
{
    // The scroll bar counts lines; the distance is told in pixels.
    const int before = verticalScrollBar()->value();
    scrollBarAction_ = false;
    // Only the net movement across the handler counts: three lines at a spacing of 15 pixels
    // report 45, and a key that scrolls nothing reports nothing.
    handle();
    // Drops a mark the handler may have left, so that a later scroll by the program is not taken
    // for the user's.
    scrollBarAction_ = false;
    const int moved = std::abs(verticalScrollBar()->value() - before);
    if (moved > 0)
        emit userScrolled(static_cast<double>(moved) * fontMetrics().lineSpacing());
}

bool LogTextView::event(QEvent* event)
{
    // Escape belongs to the screen (it closes the viewer), not to the text.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->ignore();
        // Skipping the base class leaves the event ignored, and Qt goes on to treat the key as a
        // shortcut.
        return true;
    }
    return QPlainTextEdit::event(event);
}

void LogTextView::wheelEvent(QWheelEvent* event)
{
    byUser([&] { QPlainTextEdit::wheelEvent(event); });
}

void LogTextView::keyPressEvent(QKeyEvent* event)
{
    byUser([&] { QPlainTextEdit::keyPressEvent(event); });
}

void LogTextView::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging out a selection can scroll the view too, so it is measured like the wheel and the
    // keys.
    byUser([&] { QPlainTextEdit::mouseMoveEvent(event); });
}

void LogTextView::showText(const QString& text)
{
    if (text == shown_)
        return;
    QScrollBar* bar = verticalScrollBar();
    const int keep = bar->value();
    // Every string starts with the empty one, so the first load is kept out of the append path.
    if (!shown_.isEmpty() && text.startsWith(shown_)) {
        // The logger appends: add the tail, so the selection and the place stay.
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        // If "abc" is shown and "abcde" arrives, "de" is inserted. The separate cursor leaves the
        // reader's own alone, and editing through the document works although the widget is
        // read-only.
        end.insertText(text.mid(shown_.size()));
    } else {
        setPlainText(text);
        // setPlainText resets the position. setValue limits the old one to the new range if the
        // text became shorter.
        bar->setValue(keep);
    }
    // Keeps the string as received, so the next prefix test does not depend on how the document
    // stores line ends.
    shown_ = text;
}

void LogTextView::scrollToEnd()
{
    // setValue does not trigger a scroll bar action, so this jump is not reported as the user's
    // scrolling.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool LogTextView::isAtEnd() const
{
    // Also true when the whole text fits, as the bar's range is then empty.
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

// ---- Viewer ----

IconButton* logsIconButton(const QString& symbol, const QString& name, const QColor& color, QWidget* parent)
{
    auto* b = new IconButton(symbol, name, parent);
    b->setSymbolSize(16);
    b->setDiameter(32);
    b->setSymbolColor(color);
    b->setFill(withOpacity(color, 0.1));
    b->setToolTip(name);
    return b;
}

LogFileViewer::LogFileViewer(
    LogFileInfo logFile, LogSharingServices services, BackgroundRunner background, QWidget* parent)
    : QWidget(parent)
    , model_(std::make_unique<LogFileViewerModel>(std::move(logFile), std::move(background)))
    , sharing_(std::move(services))
{
    const auto& p = Palette::current();
    const LogFileInfo& file = model_->logFile();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ScreenHeader::Config header;
    header.icon = QStringLiteral("doc.text.fill");
    header.title = QStringLiteral("Log Viewer");
    header.subtitle = file.displayName();
    header.gradientColors = {p.blue, p.purple};
    column->addWidget(new ScreenHeader(header, this));

    // Find bar, shown by Ctrl+F.
    findBar_ = new QWidget(this);
    auto* findRow = new QHBoxLayout(findBar_);
    findRow->setContentsMargins(20, 6, 20, 6);
    findRow->setSpacing(8);
    findRow->addWidget(symbol(QStringLiteral("magnifyingglass"), 16, QStringLiteral("secondaryLabel"), findBar_));
    findField_ = new QLineEdit(findBar_);
    findField_->setPlaceholderText(QStringLiteral("Find in log"));
    findField_->setAccessibleName(QStringLiteral("Find in log"));
    findField_->setClearButtonEnabled(true);
    // The filter sees the field's keys first, which is how Escape and Shift+Enter get their own
    // meaning in eventFilter.
    findField_->installEventFilter(this);
    findRow->addWidget(findField_, 1);
    findStatus_ = label(QString(), findBar_, 12, QFont::Normal, QStringLiteral("secondaryLabel"));
    findStatus_->setWordWrap(false);
    findRow->addWidget(findStatus_);
    auto* closeFind = logsIconButton(QStringLiteral("xmark"), QStringLiteral("Close Find"), p.gray, findBar_);
    closeFind->setDiameter(24);
    closeFind->setSymbolSize(12);
    connect(closeFind, &QAbstractButton::clicked, this, &LogFileViewer::hideFind);
    findRow->addWidget(closeFind);
    // Handles plain Enter; Shift+Enter is consumed by the filter before the field can emit this
    // signal.
    connect(findField_, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    // A "Not found" belongs to the previous search text, so editing clears it.
    connect(findField_, &QLineEdit::textChanged, this, [this] { findStatus_->clear(); });
    findBar_->hide();
    column->addWidget(findBar_);

    // Holds the three pages; render switches between them from the model's body().
    body_ = new QStackedWidget(this);
    loading_ = new QWidget(body_);
    auto* loadingColumn = new QVBoxLayout(loading_);
    auto* loadingText
        = label(QStringLiteral("Loading log file..."), loading_, 0, QFont::Normal, QStringLiteral("secondaryLabel"));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingColumn->addStretch();
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch();
    body_->addWidget(loading_);

    error_ = new QWidget(body_);
    auto* errorColumn = new QVBoxLayout(error_);
    errorColumn->setSpacing(16);
    errorColumn->setContentsMargins(40, 0, 40, 0);
    errorColumn->addStretch();
    auto* errorIcon = symbol(QStringLiteral("exclamationmark.triangle"), 48, QStringLiteral("red"), error_);
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    auto* errorTitle = label(QStringLiteral("Error Loading Log"), error_, 22, QFont::DemiBold);
    errorTitle->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorTitle);
    errorMessage_ = label(QString(), error_, 0, QFont::Normal, QStringLiteral("secondaryLabel"));
    errorMessage_->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorMessage_);
    errorColumn->addStretch();
    body_->addWidget(error_);

    text_ = new LogTextView(body_);
    body_->addWidget(text_);
    column->addWidget(body_, 1);
    connect(text_, &LogTextView::userScrolled, this, [this](double pixels) { model_->textDragged(pixels); });

    // Bottom bar: the file's details and the actions.
    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, p.secondaryBackground);
    bar->setPalette(barPalette);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 12, 20, 12);
    barRow->setSpacing(12);
    auto* info = new QVBoxLayout();
    info->setSpacing(4);
    auto* name = label(file.filename, bar, 12, QFont::Medium);
    name->setWordWrap(false);
    info->addWidget(name);
    info->addWidget(label(file.formattedDate + QStringLiteral(" • ") + file.formattedSize, bar, 11, QFont::Normal,
        QStringLiteral("secondaryLabel")));
    barRow->addLayout(info, 1);
    refresh_ = logsIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), p.green, bar);
    // Makes the same request as the F5 shortcut below.
    connect(refresh_, &QAbstractButton::clicked, this, [this] { model_->loadLogContent(false); });
    barRow->addWidget(refresh_);
    auto* autoScroll = new QPushButton(QStringLiteral("Auto-scroll"), bar);
    // The pixmap is drawn for the device pixel ratio in force at construction.
    autoScroll->setIcon(QIcon(
        IconRegistry::pixmap(QStringLiteral("arrow.down.to.line"), QSize(12, 12), p.orange, devicePixelRatioF())));
    autoScroll->setIconSize(QSize(12, 12));
    autoScroll->setFlat(true);
    autoScroll->setCursor(Qt::PointingHandCursor);
    autoScroll->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: "
                       "11px; padding: 4px 8px; font-size: 11px; }"
                       "QPushButton:focus { border: 2px solid %3; outline: none; }")
            .arg(p.orange.name(), withOpacity(p.orange, 0.1).name(QColor::HexArgb), p.focusRing.name()));
    connect(autoScroll, &QAbstractButton::clicked, this, [this] { model_->enableAutoScroll(); });
    autoScroll_ = autoScroll;
    barRow->addWidget(autoScroll_);
    share_ = logsIconButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Share"), p.blue, bar);
    AccessibleMenu::makeOpener(share_);
    connect(
        share_, &QAbstractButton::clicked, this, [this] { LogShareMenu::popUp(model_->logFile(), sharing_, share_); });
    barRow->addWidget(share_);
    column->addWidget(bar);

    auto* find = new QShortcut(QKeySequence::Find, this);
    // The shortcut fires only while focus is inside this viewer, which leaves the same keys free
    // elsewhere in the window.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &LogFileViewer::showFind);
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, [this] { model_->loadLogContent(false); });

    // Subscribing comes after all the widgets are built, because render uses the text view, the
    // pages and the auto-scroll button.
    stateSubscription_ = model_->state.subscribe([this](const LogFileViewerModel::State& s) { render(s); });
    // Requests are a counter, not a flag. Recording the present count first makes a callback with
    // that same number do nothing: after 2 has been seen, 2 is skipped and 3 scrolls.
    seenScrollRequests_ = model_->scrollToEndRequests.get();
    scrollSubscription_ = model_->scrollToEndRequests.subscribe([this](int requests) {
        if (requests == seenScrollRequests_)
            return;
        seenScrollRequests_ = requests;
        text_->scrollToEnd();
    });
}

LogFileViewer::~LogFileViewer()
{
    // The callbacks capture this and touch child widgets, so they are cut off before members and
    // children are destroyed.
    scrollSubscription_.reset();
    stateSubscription_.reset();
}

QWidget* LogFileViewer::currentBody() const
{
    return body_->currentWidget();
}

void LogFileViewer::render(const LogFileViewerModel::State& s)
{
    // Timer reads may bring text while the error shows; it waits there until the text shows.
    text_->showText(s.logContent);
    switch (model_->body()) {
    case LogFileViewerModel::Body::loading:
        body_->setCurrentWidget(loading_);
        break;
    case LogFileViewerModel::Body::error:
        errorMessage_->setText(s.errorMessage.value_or(QString()));
        body_->setCurrentWidget(error_);
        break;
    case LogFileViewerModel::Body::text:
        body_->setCurrentWidget(text_);
        break;
    }
    // The button offers to resume following, so it is hidden while the view already follows the
    // end.
    autoScroll_->setVisible(!s.autoScrollToEnd);
}

void LogFileViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimized window; the
    // model is told only of shows made by the program.
    if (!event->spontaneous())
        model_->onAppear();
}

void LogFileViewer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Mirrors showEvent, so minimizing the window does not count as leaving the viewer.
    if (!event->spontaneous())
        model_->onDisappear();
}

void LogFileViewer::showFind()
{
    findBar_->show();
    findField_->setFocus(Qt::ShortcutFocusReason);
    // With the old search selected, typing replaces it.
    findField_->selectAll();
}

void LogFileViewer::hideFind()
{
    findBar_->hide();
    findStatus_->clear();
    // Moves focus from the hidden field to the text, which keeps keyboard scrolling and the
    // viewer's shortcuts working.
    text_->setFocus(Qt::OtherFocusReason);
}

// Searches from the text cursor, ignoring case since no case flag is set, and wraps around once.
// An empty search returns false and leaves the status as it was.
bool LogFileViewer::findNext(bool backward)
{
    const QString needle = findField_->text();
    if (needle.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = text_->find(needle, flags);
    if (!found) {
        // Round the end (or the start) and try once more.
        QTextCursor from(text_->document());
        from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        // The place must be saved before the cursor jumps to the far end; a search that fails
        // twice puts it and its selection back.
        const QTextCursor keep = text_->textCursor();
        text_->setTextCursor(from);
        found = text_->find(needle, flags);
        if (!found)
            text_->setTextCursor(keep);
    }
    findStatus_->setText(found ? QString() : QStringLiteral("Not found"));
    // find moves the view without a user scroll signal, so the model is told directly, with a
    // distance equal to its threshold.
    if (found)
        model_->textDragged(LogFileViewerModel::dragThreshold); // the reader went somewhere: stop following
    return found;
}

bool LogFileViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == findField_) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Escape closes the find bar before it would close the screen.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                // Accepting the override makes Qt deliver Escape as an ordinary key press instead
                // of a shortcut; that press then reaches the branch below, which hides the bar.
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                hideFind();
                return true;
            }
            // Key_Enter is the keypad's key. Consuming the press keeps the field from also
            // emitting returnPressed, which would search forward again.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && key->modifiers().testFlag(Qt::ShiftModifier)) {
                findNext(true);
                return true;
            }
        }
    }
    // Everything not consumed above goes on to the field, including ordinary typing.
    return QWidget::eventFilter(watched, event);
}

} // namespace voltaro
