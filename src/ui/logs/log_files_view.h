#pragma once

#include "platform/runtime/published.h"
#include "ui/logs/log_file_sharing.h"
#include "ui/logs/log_files_model.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace voltaro {

class IconButton;
class ToggleCard;
class UnifiedButton;

// One log file in the list: a card that opens the viewer (click, Enter or Space), with share and
// delete buttons; Delete asks to delete it, the context menu offers the same three.
class LogFileRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const LogFileInfo&)> onTap;
        std::function<void(const LogFileInfo&, QWidget* anchor)> onShare;
        std::function<void(const LogFileInfo&)> onDelete; // asks first
    };
    LogFileRow(LogFileInfo logFile, Actions actions, QWidget* parent = nullptr);

    const LogFileInfo& logFile() const { return logFile_; }
    QString detailText() const; // "5 minutes ago • 14 KB • 14:30:05"
    IconButton* shareButton() const { return share_; }
    IconButton* deleteButton() const { return delete_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    LogFileInfo logFile_;
    Actions actions_;
    IconButton* share_;
    IconButton* delete_;
};

// The log files screen: the file-logging switch, the list newest first with its count, total size
// and "Delete All", or the loading or empty state. Opens the viewer as a cover over itself. F5
// reloads the list in place.
class LogsView : public QWidget {
    Q_OBJECT
public:
    explicit LogsView(
        LogSharingServices services, std::unique_ptr<LogFilesModel> model = nullptr, QWidget* parent = nullptr);
    ~LogsView() override;

    LogFilesModel& model() { return *model_; }
    LogFileSharing& sharing() { return sharing_; }
    std::vector<LogFileRow*> rows() const;
    QWidget* currentContent() const;
    QWidget* loadingPage() const { return loading_; }
    QWidget* listPage() const { return list_; }
    QWidget* emptyPage() const { return empty_; }
    ToggleCard* loggingSwitch() const { return switch_; }
    UnifiedButton* deleteAllButton() const { return deleteAll_; }

    void openViewer(const LogFileInfo& file);
    void confirmDeleteAll();
    void confirmDelete(const LogFileInfo& file);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render(const LogFilesModel::State& state);
    void rebuildRows(const std::vector<LogFileInfo>& files);

    std::unique_ptr<LogFilesModel> model_;
    LogFileSharing sharing_;
    bool appeared_ = false;
    ToggleCard* switch_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* summaryTitle_ = nullptr;
    QLabel* summarySize_ = nullptr;
    UnifiedButton* deleteAll_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QLabel* emptySymbol_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyMessage_ = nullptr;
    std::vector<QUuid> shownIds_;
    Subscription subscription_;
};

} // namespace voltaro
