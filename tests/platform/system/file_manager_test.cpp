// Showing a file in the file manager, against a stand-in file manager on a private bus.
#include "platform/system/file_manager.h"
#include "support/private_bus.h"
#include "support/virtual_time.h"

#include <QDBusContext>
#include <gtest/gtest.h>
#include <optional>

namespace voltaro::test {
namespace {

// The file manager's ShowItems call, recorded.
class StandInFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    // Starts as a text no caller sends, so the later check for an empty startup id can pass only
    // if a call really arrived.
    QString startupId = QStringLiteral("unset");

public slots:
    void ShowItems(const QStringList& uris, const QString& startup)
    {
        shown = uris;
        startupId = startup;
    }
};

class FileManagerTest : public VirtualTimeTest {
protected:
    void SetUp() override
    {
        if (!PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus_.start(why)) << why.toStdString();
    }
    void TearDown() override { bus_.stop(); }
    std::optional<bool> show(const QList<QUrl>& items)
    {
        std::optional<bool> outcome;
        // The FileManager is a temporary, gone before the wait below begins, so the answer has to
        // reach the callback without it.
        FileManager(bus_.client()).showItems(items, [&](bool shown) { outcome = shown; });
        PrivateBus::waitFor([&] {
            runPending();
            return outcome.has_value();
        });
        // Still empty if the wait ended without an answer, which equals neither true nor false, so
        // both tests then fail.
        return outcome;
    }

    PrivateBus bus_ {QStringLiteral("file-manager")};
    StandInFileManager standIn_;
};

TEST_F(FileManagerTest, AsksTheFileManagerToSelectTheFile)
{
    // The object goes up before the name is claimed, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(bus_.server().registerObject(FileManager::kPath, &standIn_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus_.server().registerService(FileManager::kService));
    const QUrl file = QUrl::fromLocalFile("/tmp/log folder/voltaro_1.log");
    EXPECT_EQ(show({file}), true);
    // The path travels as a file URI: the space in "log folder" must arrive as %20.
    EXPECT_EQ(standIn_.shown, QStringList {"file:///tmp/log%20folder/voltaro_1.log"});
    EXPECT_EQ(standIn_.startupId, "");
}

TEST_F(FileManagerTest, NoFileManagerIsReportedForTheFallback)
{
    // No test code claimed the service name on this bus, so the call has no receiver; the callback
    // must still run, with false.
    EXPECT_EQ(show({QUrl::fromLocalFile("/tmp/a.log")}), false);
}

} // namespace
} // namespace voltaro::test

#include "file_manager_test.moc"
