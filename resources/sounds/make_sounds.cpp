// Writes the alarm sounds the application bundles, as WAVE files computed from tone recipes, into
// the folder given as the only argument.
#include "platform/system/tone_synth.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <map>
#include <vector>

using namespace voltaro;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // A folder that could not be made is noticed below, when the first file in it fails to open.
    QDir().mkpath(folder);

    // Each key becomes a file name, so a new entry yields one more .wav file. The map is sorted by
    // key: alarm is written first, notification last.
    const std::map<QString, std::vector<ToneNote>> recipes = {
        {QStringLiteral("bell"), {{880, 0.6}, {0, 0.15}, {880, 0.6}}},
        {QStringLiteral("chime"), {{523.25, 0.25}, {659.25, 0.25}, {783.99, 0.5}}},
        {QStringLiteral("alarm"), {{1000, 0.15}, {0, 0.05}, {1000, 0.15}, {0, 0.05}, {1000, 0.15}, {0, 0.45}}},
        {QStringLiteral("notification"), {{784, 0.15}, {0, 0.05}, {1046.5, 0.3}}},
        {QStringLiteral("beep"), {{1000, 0.25}, {0, 0.25}}},
        {QStringLiteral("ding"), {{1318.5, 0.5}}},
    };
    for (const auto& [name, notes] : recipes) {
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".wav"));
        // Truncate replaces the file of an earlier run. The first failed open or write ends the
        // run with 1, and the files already written stay.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(makeWavFile(synthesizeTonePcm(notes))) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
