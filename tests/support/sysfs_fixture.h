#pragma once

#include <QByteArray>
#include <QString>

namespace voltaro::test {

// The folder of a sysfs fixture tree under tests/platform/power/fixtures, by absolute path.
QString sysfsFixture(const QString& name);

// A writable copy of a fixture tree (symlinks kept as links) at `destination`; tests change
// attributes in the copy.
QString copySysfsFixture(const QString& name, const QString& destination);

// Writes one attribute as the kernel shows it (the value and a line break).
bool writeSysfsAttribute(const QString& path, const QByteArray& value);

} // namespace voltaro::test
