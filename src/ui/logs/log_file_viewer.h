#pragma once

#include "platform/runtime/published.h"
#include "ui/logs/log_file_sharing.h"
#include "ui/logs/log_file_viewer_model.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace voltaro {

class IconButton;

// The round, tinted icon button of the log screens' rows and bars.
IconButton* logsIconButton(const QString& symbol, const QString& name, const QColor& color, QWidget* parent);

// The text of a log file: read-only, selectable and copyable, wrapped at the width. Reports the
// scrolling the user does (wheel, keys, scroll bar) in pixels, apart from what the program does.
class LogTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogTextView(QWidget* parent = nullptr);

    // Shows `text`, keeping the reader's place: new text at the end is appended, and a replaced
    // text keeps the scroll position.
    void showText(const QString& text);
    const QString& shownText() const { return shown_; }
    void scrollToEnd();
    bool isAtEnd() const;

signals:
    void userScrolled(double pixels);

protected:
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    template <class F> void byUser(F&& handle);

    QString shown_;
    bool scrollBarAction_ = false;
};

// The log viewer: the header with the file's title, the text (or the loading or error state), and
// a bar with the file's details, refresh, "Auto-scroll" while it is off, and the share menu.
// Ctrl+F finds text (Enter: next, Shift+Enter: previous, Escape: close); Ctrl+C copies the selection.
class LogFileViewer : public QWidget {
    Q_OBJECT
public:
    LogFileViewer(LogFileInfo logFile, LogSharingServices services, BackgroundRunner background = threadPoolRunner(),
        QWidget* parent = nullptr);
    ~LogFileViewer() override;

    LogFileViewerModel& model() { return *model_; }
    LogTextView* textView() const { return text_; }
    QWidget* currentBody() const;
    QWidget* loadingPage() const { return loading_; }
    QWidget* errorPage() const { return error_; }
    QLabel* errorMessage() const { return errorMessage_; }
    IconButton* refreshButton() const { return refresh_; }
    IconButton* shareButton() const { return share_; }
    QWidget* autoScrollButton() const { return autoScroll_; }
    QWidget* findBar() const { return findBar_; }
    QLineEdit* findField() const { return findField_; }
    QLabel* findStatus() const { return findStatus_; }

    void showFind();
    void hideFind();
    // From the cursor on, wrapping round at the end; false when the text holds no match.
    bool findNext(bool backward = false);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render(const LogFileViewerModel::State& state);

    std::unique_ptr<LogFileViewerModel> model_;
    LogFileSharing sharing_;
    QStackedWidget* body_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* error_ = nullptr;
    QLabel* errorMessage_ = nullptr;
    LogTextView* text_ = nullptr;
    IconButton* refresh_ = nullptr;
    IconButton* share_ = nullptr;
    QWidget* autoScroll_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findStatus_ = nullptr;
    int seenScrollRequests_ = 0;
    Subscription stateSubscription_;
    Subscription scrollSubscription_;
};

} // namespace voltaro
