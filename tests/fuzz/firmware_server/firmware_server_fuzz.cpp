// The firmware server's answer to an update check, and a download checked against the release it
// announced. Input: the check answer, then (after a NUL) the downloaded bytes.
#include "fuzz_support.h"
#include "ota/oad_error.h"
#include "ota/ota_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    voltaro::fuzz::setUpProcess();
    using namespace voltaro;
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype cut = input.indexOf('\0');
    const QByteArray answer = cut < 0 ? input : input.left(cut);
    const QByteArray download = cut < 0 ? QByteArray() : input.mid(cut + 1);
    const auto parsed = OtaServer::parseCheckAnswer(answer);
    if (!parsed) {
        (void)otaErrorDetail(parsed.error());
        return 0;
    }
    if (!parsed.value())
        return 0;
    const OtaServer::Release& release = *parsed.value();
    // What the checker stores and reads back.
    (void)OtaServer::Release::fromJson(release.jsonObject());
    const auto checked = OtaServer::checkDownload(download, release);
    if (!checked)
        (void)otaErrorDetail(checked.error());
    return 0;
}
