// The kernel's power-supply files: a sysfs tree laid out from the input, read by the Linux power
// source the way the program reads the host battery and adapter, and the readings the battery side
// takes from it. Input: NUL-separated records, "path\x01contents" for a file and "path\x02target"
// for a symbolic link (relative, kept inside the tree), paths relative to the tree's root.
#include "battery/power_source_readings.h"
#include "fuzz_support.h"
#include "platform/power/linux_power_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Whether `path` (relative to the root) stays inside it: no absolute path, no "..", not too deep.
bool insideTree(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.size() > 400)
        return false;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 16)
        return false;
    for (const QString& part : parts)
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace voltaro;
    fuzz::World world;
    const QString root = world.root() + QStringLiteral("/sys");
    QDir().mkpath(root);
    const QString realRoot = QFileInfo(root).canonicalFilePath() + u'/';
    // Whether a path that exists resolves (through every link) into the tree.
    const auto resolvesInside = [&](const QString& path) {
        const QString real = QFileInfo(path).canonicalFilePath();
        return !real.isEmpty() && (real + u'/').startsWith(realRoot);
    };
    // Until the input has made a link, every path is a plain one inside the tree: resolving each
    // (a system call per part of it) is needed only after.
    bool linked = false;
    int records = 0;
    for (const QByteArray& record : fuzz::split(fuzz::bytes(data, size), '\0')) {
        if (++records > 400)
            break;
        const qsizetype file = record.indexOf('\x01');
        const qsizetype link = record.indexOf('\x02');
        const qsizetype cut = file >= 0 && (link < 0 || file < link) ? file : link;
        if (cut <= 0)
            continue;
        const QString path = QString::fromUtf8(record.left(cut));
        if (!insideTree(path))
            continue;
        const QString full = root + u'/' + path;
        const QString parent = QFileInfo(full).absolutePath();
        // Every link left in the tree resolves into it, so folders made here stay inside too.
        if (!QDir().mkpath(parent) || (linked && !resolvesInside(parent)))
            continue;
        if (cut == file) {
            fuzz::writeFile(full, record.mid(cut + 1));
            continue;
        }
        const QString target = QString::fromUtf8(record.mid(cut + 1));
        if (target.isEmpty() || target.startsWith(u'/') || !QFile::link(target, full))
            continue;
        linked = true;
        if (!resolvesInside(full))
            QFile::remove(full); // dangling, or pointing out of the tree
    }
    LinuxPowerSource source(root);
    (void)source.powerSourceList();
    (void)source.externalPowerAdapterDetails();
    (void)source.powerInputPorts();
    (void)source.smartBatteryProperties();
    (void)source.deviceBatteryState();
    (void)source.deviceBatteryLevel();
    (void)getHostNegotiatedPDContract(source, false);
    for (std::optional<bool> external : {std::optional<bool>(), std::optional<bool>(true)})
        (void)detectSelectedHostPowerPort(source, external);
    (void)readSmartBatteryTemperature(source);
    if (const auto battery = source.smartBatteryProperties())
        (void)smartBatteryHealthPercent(*battery);
    return 0;
}
