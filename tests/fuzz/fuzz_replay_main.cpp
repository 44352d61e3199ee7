// The corpus replay of one fuzz target in the sanitizer build: feeds every file under the folders
// (or the files) named on the command line to the target's LLVMFuzzerTestOneInput, as libFuzzer
// does for one input, so that every input found once keeps being run through the same code.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// libFuzzer makes inputs up to its -max_len (4 KiB, or the largest seed); a corpus file far past
// that is a mistake in the corpus.
constexpr qint64 kMaxInput = 256 * 1024;

} // namespace

int main(int argc, char** argv)
{
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        } else {
            files << path;
        }
    }
    files.sort();
    if (files.isEmpty()) {
        std::fprintf(stderr, "no inputs: name corpus folders or files\n");
        return 2;
    }
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        if (file.size() > kMaxInput) {
            std::fprintf(stderr, "%s is larger than %lld bytes\n", qPrintable(path), static_cast<long long>(kMaxInput));
            return 2;
        }
        const QByteArray input = file.readAll();
        // The path first: a sanitizer report that follows names the input.
        std::fprintf(stderr, "%s (%lld bytes)\n", qPrintable(path), static_cast<long long>(input.size()));
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.constData()), input.size());
    }
    std::fprintf(stderr, "%lld inputs ran\n", static_cast<long long>(files.size()));
    return 0;
}
