// A firmware image as it comes from the firmware server (or a file): the checks that must refuse
// every image that is not a whole, intact application image, and the block packets cut from one
// that passes.
#include "fuzz_support.h"
#include "ota/firmware_image.h"
#include "ota/oad_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    voltaro::fuzz::setUpProcess();
    using namespace voltaro;
    const QByteArray input = fuzz::bytes(data, size);
    const auto checked = checkFirmwareImage(input);
    if (!checked) {
        (void)otaErrorDetail(checked.error());
        return 0;
    }
    const QByteArray& image = checked.value();
    (void)imageUid(image);
    const int blocks = static_cast<int>(image.size() / kOadBlockSize);
    for (int i = 0; i < blocks; ++i)
        (void)oadBlockPacket(i, image);
    return 0;
}
