/*
 * Checks how a log file is shown in the file manager, opened, offered as a URI list and copied.
 * The desktop is replaced by two closures that record what they are asked to do, so nothing real
 * opens. The copy tests work on real files in the temporary folder.
 */
#include "support/virtual_time.h"
#include "ui/logs/log_file_sharing.h"

#include <QFile>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

class SharingTest : public VirtualTimeTest {
protected:
    // The answer is given inside the showItems call, so a fallback has already happened when
    // showInFiles returns and the tests need not wait.
    LogFileSharing sharing(bool fileManagerAnswers)
    {
        LogSharingServices services;
        services.showItems = [this, fileManagerAnswers](const QList<QUrl>& items, std::function<void(bool)> done) {
            shownItems = items;
            done(fileManagerAnswers);
        };
        services.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        return LogFileSharing(services);
    }
    QList<QUrl> shownItems;
    std::vector<QUrl> opened;
};

TEST_F(SharingTest, ShowInFilesFallsBackToTheFolder)
{
    const QString path = tempPath() + "/my logs/voltaro_1.log";
    sharing(true).showInFiles(path);
    EXPECT_EQ(shownItems, QList<QUrl> {QUrl::fromLocalFile(path)});
    EXPECT_TRUE(opened.empty());

    sharing(false).showInFiles(path);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(tempPath() + "/my logs"));

    sharing(true).open(path);
    EXPECT_EQ(opened.back(), QUrl::fromLocalFile(path));
    // The list entry is percent-encoded and ends in CRLF, as the text/uri-list format requires;
    // the space in the folder name exercises the encoding.
    EXPECT_EQ(LogFileSharing::uriList(path), QUrl::fromLocalFile(path).toEncoded() + "\r\n");
    EXPECT_TRUE(LogFileSharing::uriList(path).contains("my%20logs"));
}

TEST_F(SharingTest, SaveACopy)
{
    const QString path = tempPath() + "/a.log";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("log text");
    f.close();
    const QString copy = tempPath() + "/copy.log";
    ASSERT_TRUE(LogFileSharing::saveCopy(path, copy).ok());
    ASSERT_TRUE(LogFileSharing::saveCopy(path, copy).ok()) << "an existing file is replaced";
    QFile c(copy);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), "log text");
    // Source and target are the same file here, so replacing the target by deleting it first would
    // destroy the source.
    EXPECT_TRUE(LogFileSharing::saveCopy(path, path).ok());
    EXPECT_FALSE(LogFileSharing::saveCopy(tempPath() + "/gone.log", copy).ok());
    EXPECT_FALSE(LogFileSharing::saveCopy(path, tempPath() + "/no/such/folder/x.log").ok());
}

} // namespace
} // namespace voltaro::test
