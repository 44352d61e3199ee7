// The computer's model identifier and name, read from trees laid out as the kernel shows them.
#include "platform/system/hardware_identity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace voltaro {
namespace {

// A root with the given files (path below the root -> contents as the kernel shows them).
QString tree(QTemporaryDir& dir, const std::map<QString, QByteArray>& files)
{
    for (const auto& [path, contents] : files) {
        const QString full = dir.filePath(path);
        // Opening a file for writing does not create its directories, so they are made first.
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        // An EXPECT, since gtest's fatal ASSERT macros need a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Written byte for byte, with the trailing newline or NUL that the reader has to strip.
        // The file closes at the end of each round, so the contents are on disk before they are
        // read.
        file.write(contents);
    }
    // Only the path is returned; the directory is deleted with `dir`, which must outlive the
    // reading.
    return dir.path();
}

TEST(HardwareIdentityTest, TheModelComesFromTheFirmwareTableOrTheDeviceTree)
{
    const QString dmi = QStringLiteral("sys/class/dmi/id/");
    // Both paths lack a leading slash because they are joined to the temporary root.
    const QString dt = QStringLiteral("proc/device-tree/model");
    // Stock firmware texts count as absent. In the third case that leaves only the vendor, which
    // is not enough to name a model, so the device tree decides. Its text has 30 characters, and
    // the explicit length of 31 keeps the closing NUL.
    const struct {
        const char* what;
        std::map<QString, QByteArray> files;
        const char* identifier;
    } cases[] = {
        {"vendor, product and version",
            {{dmi + "sys_vendor", "LENOVO\n"}, {dmi + "product_name", "20XW0055GE\n"},
                {dmi + "product_version", "ThinkPad X1 Carbon Gen 9\n"}},
            "LENOVO 20XW0055GE ThinkPad X1 Carbon Gen 9"},
        {"a stock text and a repeated vendor are left out",
            {{dmi + "sys_vendor", "Dell Inc.\n"}, {dmi + "product_name", "XPS 13 9310\n"},
                {dmi + "product_version", "To Be Filled By O.E.M.\n"}},
            "Dell Inc. XPS 13 9310"},
        {"a vendor alone falls to the device tree",
            {{dmi + "sys_vendor", "QEMU\n"}, {dmi + "product_name", "System Product Name\n"},
                {dt, QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31)}},
            "Raspberry Pi 4 Model B Rev 1.4"},
        {"nothing readable", {}, "Computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so no file from an earlier one can answer.
        QTemporaryDir dir;
        EXPECT_EQ(HardwareIdentity::readHardwareModel(tree(dir, c.files)), QString::fromUtf8(c.identifier));
    }
}

TEST(HardwareIdentityTest, KnownFamiliesByFirstMatchingPrefixAnyOtherAsComputer)
{
    // The order of the prefixes matters: "MacBookPro18,3" also begins with "MacBook", and
    // "iMacPro1,1" with "iMac", so the longer ones must be tried first. Matching is
    // case-sensitive, and whatever matches nothing is put in brackets after "Computer", even the
    // word "Computer" itself.
    const struct {
        const char* identifier;
        const char* name;
    } cases[] = {
        {"MacBookPro18,3", "MacBook Pro"},
        {"MacBookAir10,1", "MacBook Air"},
        {"MacBook10,1", "MacBook"},
        {"Macmini9,1", "Mac mini"},
        {"MacPro7,1", "Mac Pro"},
        {"iMacPro1,1", "iMac Pro"},
        {"iMac21,1", "iMac"},
        {"macbookpro", "Computer (macbookpro)"},
        {"LENOVO 20XW0055GE", "Computer (LENOVO 20XW0055GE)"},
        {"Computer", "Computer (Computer)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HardwareIdentity::marketingName(QString::fromUtf8(c.identifier)), QString::fromUtf8(c.name))
            << c.identifier;
}

TEST(HardwareIdentityTest, TheSimulatorVariableWinsEvenWhenEmpty)
{
    qputenv("SIMULATOR_MODEL_IDENTIFIER", "iMac21,1");
    EXPECT_EQ(HardwareIdentity::modelIdentifier(), QStringLiteral("iMac21,1"));
    EXPECT_EQ(HardwareIdentity::modelName(), QStringLiteral("iMac"));
    // Set but empty is not the same as unset: the empty value is returned and the hardware is not
    // asked.
    qputenv("SIMULATOR_MODEL_IDENTIFIER", "");
    EXPECT_EQ(HardwareIdentity::modelIdentifier(), QString());
    // The environment belongs to the whole process, so the variable must go before the real lookup
    // below and before other tests run.
    qunsetenv("SIMULATOR_MODEL_IDENTIFIER");
    // The model depends on the machine running the test, so only its presence is checked.
    EXPECT_FALSE(HardwareIdentity::modelIdentifier().isEmpty());
}

} // namespace
} // namespace voltaro
