/*
 * Checks the rules that decide whether identity text from a device is accepted: a valid value
 * comes back trimmed, anything else becomes empty.
 */
#include "engine/replies/device_identity_validation.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

// The text is decoded as UTF-8, so the escaped accent below arrives as one non-ASCII character.
std::optional<QString> s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(DeviceIdentityValidationTest, Rules)
{
    EXPECT_EQ(validatedDeviceSerial(s(" A1B2C3D4E5F6\n")), s("A1B2C3D4E5F6"));
    // Twelve characters are the right length, but a serial of zeros alone is refused.
    EXPECT_EQ(validatedDeviceSerial(s("000000000000")), std::nullopt);
    EXPECT_EQ(validatedDeviceSerial(s("A1B2C3 4E5F6")), std::nullopt);
    EXPECT_EQ(validatedDeviceSerial(s("A1B2C3D4E5F")), std::nullopt);
    EXPECT_EQ(validatedDeviceSerial(s("A1B2C3D4E5F6\u00e9")), std::nullopt);
    EXPECT_EQ(validatedDeviceSerial(std::nullopt), std::nullopt);

    EXPECT_EQ(validatedFirmwareVersion(s("17\n")), s("17"));
    EXPECT_EQ(validatedFirmwareVersion(s("000")), std::nullopt);
    // Seven digits are too many for a firmware version.
    EXPECT_EQ(validatedFirmwareVersion(s("1234567")), std::nullopt);
    EXPECT_EQ(validatedFirmwareVersion(s("v17")), std::nullopt);

    EXPECT_EQ(validatedHardwareRevision(s("1.2")), s("1.2"));
    EXPECT_EQ(validatedHardwareRevision(s("0")), std::nullopt);
    EXPECT_EQ(validatedHardwareRevision(s("100")), std::nullopt);
    EXPECT_EQ(validatedHardwareRevision(s("1..2")), std::nullopt);
    EXPECT_EQ(validatedHardwareRevision(s("1.234567890")), std::nullopt);

    // Whole numbers from 3 to 48 pass here, while 2 and 50 fall outside the range and a unit after
    // the number is refused.
    EXPECT_EQ(validatedMaxPDVoltage(s("20")), s("20"));
    EXPECT_EQ(validatedMaxPDVoltage(s("3")), s("3"));
    EXPECT_EQ(validatedMaxPDVoltage(s("48")), s("48"));
    EXPECT_EQ(validatedMaxPDVoltage(s("2")), std::nullopt);
    EXPECT_EQ(validatedMaxPDVoltage(s("50")), std::nullopt);
    EXPECT_EQ(validatedMaxPDVoltage(s("20V")), std::nullopt);
}

} // namespace
} // namespace voltaro
