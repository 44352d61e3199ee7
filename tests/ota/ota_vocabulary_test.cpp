/*
 * Checks the value types and pure functions that a firmware update is built on: reading a device's
 * reply, writing identifiers and addresses in one form, carrying errors, and judging an image
 * before it is sent. Each test feeds literal input to one function and compares the whole result,
 * so the exact wording of error details is part of what is pinned here. Images come from makeImage
 * and are then damaged byte by byte. No transport, clock or shared state is involved, so the tests
 * may run in any order.
 */
#include "ota/firmware_image.h"
#include "ota/oad_error.h"
#include "ota/oad_info.h"
#include "ota/ota_identifiers.h"
#include "ota_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::makeImage;

TEST(OadInfoTest, ParsesRepliesLenientlyAndRefusesShortOnes)
{
    // The third and fourth fields are hexadecimal: 0011 is 17 and 4A00 is 18944. The low bit of
    // the version word tells the image type, so the firmware version is the word shifted right by
    // one: 17 >> 1 is 8.
    auto info = OadInfo::parse(QStringLiteral("OK+OADI:1,B,0011,4A00,VTRC"));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(*info, (OadInfo {true, QChar(u'B'), 17, 18944, QStringLiteral("VTRC")}));
    EXPECT_EQ(info->firmwareVersion(), 8);
    EXPECT_TRUE(info->isOtaCapable());
    // The same reply without its prefix, or with zero characters padding its end, must give an
    // equal value.
    EXPECT_EQ(*OadInfo::parse(QStringLiteral("1,B,0011,4A00,VTRC")), *info);
    EXPECT_EQ(*OadInfo::parse(QStringLiteral("1,B,0011,4A00,VTRC") + QString(3, QChar(u'\0'))), *info);
    // An error reply and an empty one are valid answers that yield a default OadInfo. They are not
    // parse failures, so a caller has to look at the contents and not just at ok().
    EXPECT_EQ(*OadInfo::parse(QStringLiteral("OK+OADI:ERR")), OadInfo {});
    EXPECT_EQ(*OadInfo::parse(QStringLiteral("OK+OADI:")), OadInfo {});

    // With enough fields present, an unreadable field falls back on its own: the dash leaves the
    // slot empty and zz11, not being hexadecimal, reads as 0.
    auto lenient = OadInfo::parse(QStringLiteral("1,-,zz11,4A00,VTRC"));
    EXPECT_FALSE(lenient->slot.has_value());
    EXPECT_EQ(lenient->oadVersion, 0);

    // Three fields instead of five is a protocol error. The detail quotes the reply as received,
    // prefix included.
    auto shortReply = OadInfo::parse(QStringLiteral("OK+OADI:1,B,0011"));
    ASSERT_FALSE(shortReply.ok());
    EXPECT_TRUE(OadError::is(shortReply.error(), OadError::Case::protocolError));
    EXPECT_EQ(otaErrorDetail(shortReply.error()), QStringLiteral("bad AT+OADI payload: OK+OADI:1,B,0011"));

    // Each row spoils one condition of the capable reply above: slot A instead of B, a leading 0
    // instead of 1, a uid one letter short, and a uid that does not begin with VTR.
    for (const char* notCapable :
        {"1,A,0011,4A00,VTRC", "0,B,0011,4A00,VTRC", "1,B,0011,4A00,VTR", "1,B,0011,4A00,XYZC"})
        EXPECT_FALSE(OadInfo::parse(QString::fromLatin1(notCapable))->isOtaCapable()) << notCapable;
}

TEST(OtaIdentifiersTest, ExpandsIdentifiersAndReadsAddresses)
{
    // Four or eight digits are filled up with the Bluetooth base UUID, while a full UUID only
    // changes to upper case. Comparing these strings works only if both sides went through this
    // function.
    EXPECT_EQ(fullUuidString(QStringLiteral("ffe1")), QStringLiteral("0000FFE1-0000-1000-8000-00805F9B34FB"));
    EXPECT_EQ(fullUuidString(QStringLiteral("f000ffc0")), QStringLiteral("F000FFC0-0000-1000-8000-00805F9B34FB"));
    EXPECT_EQ(fullUuidString(QStringLiteral("f000ffc1-0451-4000-b000-000000000000")), kOadImageIdentifyUuid);

    // The eight bytes hold the address in reverse with FE FF in the middle. Dropping that pair and
    // reading from the back turns 112233 and 445566 into 66:55:44:33:22:11.
    EXPECT_EQ(bluetoothAddress(QByteArray::fromHex("112233FEFF445566")), QStringLiteral("66:55:44:33:22:11"));
    // Six bytes have no room for the middle pair, and the next input has 0000 in its place. Both
    // give no address.
    EXPECT_FALSE(bluetoothAddress(QByteArray::fromHex("112233445566")));
    EXPECT_FALSE(bluetoothAddress(QByteArray::fromHex("FFFFFF0000FFFFFF")));
    // Usable means present, written in upper case and not all zeros; the lower-case a in the next
    // line is enough to be refused.
    EXPECT_TRUE(isUsableBluetoothAddress(QStringLiteral("66:55:44:33:22:11")));
    EXPECT_FALSE(isUsableBluetoothAddress(QStringLiteral("66:55:44:33:22:1a")));
    EXPECT_FALSE(isUsableBluetoothAddress(QStringLiteral("00:00:00:00:00:00")));
    EXPECT_FALSE(isUsableBluetoothAddress(std::nullopt));

    EXPECT_EQ(dataFromHex(QStringLiteral("0aFF")), QByteArray::fromHex("0AFF"));
    // Three digits do not make whole bytes, and g is no hexadecimal digit. Either one refuses the
    // entire string, so no partial data comes back.
    EXPECT_FALSE(dataFromHex(QStringLiteral("0a1")));
    EXPECT_FALSE(dataFromHex(QStringLiteral("0g")));
    EXPECT_EQ(hexString(QByteArray::fromHex("0AFF")), QStringLiteral("0aff"));
}

TEST(OadErrorTest, TravelsThroughErrorWithItsCaseAndLetters)
{
    // The first letter is the device's and the second the image's. A device letter that is not
    // known prints as a question mark, and must still be missing after the round trip through
    // Error.
    const OadError wrong = OadError::wrongProduct(std::nullopt, QChar(u'C'));
    EXPECT_EQ(wrong.description(), QStringLiteral("image is for product C, device is ?"));
    EXPECT_EQ(OadError::from(wrong.toError()), wrong);
    const OadError both = OadError::wrongProduct(QChar(u'P'), QChar(u'C'));
    EXPECT_EQ(OadError::from(both.toError()), both);
    // A timeout takes the general TimedOut kind, so code that knows nothing of OadError can
    // recognise it, and still converts back to an equal OadError.
    const OadError timeout(OadError::Case::timeout, QStringLiteral("no event within 5000 ms"));
    EXPECT_EQ(timeout.toError().kind(), ErrorKind::TimedOut);
    EXPECT_EQ(OadError::from(timeout.toError()), timeout);
    // An Error that did not start out as an OadError converts to nothing.
    EXPECT_FALSE(OadError::from(Error::cancelled()));
    EXPECT_EQ(OadError(OadError::Case::updateModeNotSupported, {}).userMessage(),
        QStringLiteral("This Voltaro doesn\u2019t support Bluetooth firmware updates."));
}

TEST(FirmwareImageTest, CrcAndBlockPacket)
{
    // The nine digits are the customary check input for CRC routines, which pins the variant in
    // use independently of any image.
    EXPECT_EQ(oadCrc16(QByteArray("123456789"), 0), 0xFEE8);
    const QByteArray image = makeImage(2048 * 3);
    // Block 258 is 0x0102, above 255 so that both index bytes matter. The packet carries the index
    // low byte first, 02 01, then the 16 bytes from offset 258 * 16 = 4128, 18 bytes in all.
    const QByteArray packet = oadBlockPacket(258, image);
    EXPECT_EQ(packet.size(), 18);
    EXPECT_EQ(packet.left(2), QByteArray::fromHex("0201"));
    EXPECT_EQ(packet.mid(2), image.mid(258 * 16, 16));
}

// Each broken image names its first failing check; the order of the checks shows in the rows
// whose image is broken twice.
TEST(FirmwareImageTest, CheckRefusesEachBrokenImageWithItsReason)
{
    // Overwrites bytes in place without changing the length. The image is taken by value, so the
    // shared good image stays intact for the other rows.
    auto with = [](QByteArray image, int offset, QByteArray bytes) {
        image.replace(offset, bytes.size(), bytes);
        return image;
    };
    // Stores a fresh checksum low byte first in bytes 0 and 1. These bytes must lie outside the
    // summed range, or writing them would spoil the result.
    auto fixCrc = [](QByteArray image) {
        const std::uint16_t crc = oadCrc16(image, 4);
        image[0] = static_cast<char>(crc & 0xFF);
        image[1] = static_cast<char>(crc >> 8);
        return image;
    };
    const QByteArray good = makeImage(4096);
    struct Case {
        const char* name;
        QByteArray image;
        QString detail; // empty: passes
    };
    // The uid, letter, ver and len rows leave the stored checksum stale, so they also show that
    // those checks come before the CRC comparison. In the len row E803 reads as 1000 words, while
    // 4096 bytes are 1024 words of four bytes. The limit of 151552 is 74 pages of 2048, and 153600
    // is 75. The crc1 row goes through fixCrc so that crc1 alone is wrong.
    const Case cases[] = {
        {"good", good, {}},
        {"largest", makeImage(151552), {}},
        {"15 bytes", good.left(15), QStringLiteral("image shorter than its 16-byte header (15 bytes)")},
        {"uid not UTF-8", with(good, 8, QByteArray("VTR\xC3", 4)),
            QStringLiteral("uid 'VTR\uFFFD' is not a Voltaro application image")},
        {"unknown letter", with(good, 8, "VTRX"), QStringLiteral("unknown product letter 'X'")},
        {"image A", with(good, 4, QByteArray::fromHex("1000")),
            QStringLiteral("ver 0x0010 is not an application (Image B) version")},
        {"len", with(good, 6, QByteArray::fromHex("E803")), QStringLiteral("header len 1000 words != file size 4096")},
        {"pages", makeImage(2052), QStringLiteral("size 2052 is not a whole number of 2 KB pages")},
        {"too long, bad crc", with(makeImage(153600), 0, QByteArray::fromHex("0101")),
            QStringLiteral("size 153600 exceeds the application area (151552)")},
        {"crc1", fixCrc(with(good, 2, QByteArray::fromHex("0000"))),
            QStringLiteral("crc1 must be 0xFFFF in an OTA image")},
        {"crc0 reserved", with(good, 0, QByteArray::fromHex("FFFF")), QStringLiteral("crc0 0xFFFF is reserved")},
    };
    for (const Case& c : cases) {
        auto checked = checkFirmwareImage(c.image);
        if (c.detail.isEmpty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // read from a passing result.
            EXPECT_TRUE(checked.ok()) << c.name << ": " << otaErrorDetail(checked.error()).toStdString();
            continue;
        }
        // Fatal, because the lines below read the error, which exists only on a refused image.
        ASSERT_FALSE(checked.ok()) << c.name;
        EXPECT_TRUE(OadError::is(checked.error(), OadError::Case::invalidImage)) << c.name;
        EXPECT_EQ(otaErrorDetail(checked.error()), c.detail) << c.name;
    }

    // One flipped bit behind the 16-byte header leaves size, uid, version and length right, so
    // only the CRC comparison can notice. Both checksums depend on the image contents, hence the
    // match on fixed parts of the text.
    QByteArray changed = good;
    changed[100] = static_cast<char>(changed[100] ^ 1);
    const auto mismatch = checkFirmwareImage(changed);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_TRUE(otaErrorDetail(mismatch.error()).startsWith(QStringLiteral("CRC mismatch: header 0x")));
    EXPECT_TRUE(otaErrorDetail(mismatch.error()).contains(QStringLiteral(", data 0x")));
}

} // namespace
} // namespace voltaro
