#include "support/sysfs_fixture.h"

#include <QFile>
#include <filesystem>

namespace voltaro::test {

// The tests folder comes from the build: compiled paths (__FILE__) are relative to the build
// folder, which is not where the tests run.
QString sysfsFixture(const QString& name)
{
    return QStringLiteral(VOLTARO_TESTS_DIR "/platform/power/fixtures/") + name;
}

QString copySysfsFixture(const QString& name, const QString& destination)
{
    std::filesystem::copy(sysfsFixture(name).toStdString(), destination.toStdString(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    return destination;
}

bool writeSysfsAttribute(const QString& path, const QByteArray& value)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(value + '\n') == value.size() + 1;
}

} // namespace voltaro::test
