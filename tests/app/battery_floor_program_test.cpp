// The built program restarted on a stored charge limit of 0, edited into the settings file as a
// user (or a `voltaro ctl stop` before the restart) leaves it: twelve simulated hours with the laptop
// plugged in. The limit keeps the laptop from charging, and the battery floor keeps it from
// running flat; the terminal says so.
#include "support/program_run.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

QString settingsFile(const QTemporaryDir& home)
{
    return home.filePath(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/voltaro/simulation/config/defaults.json");
}

// Runs the demo at full speed for `duration`; its terminal output.
QString runDemo(const QTemporaryDir& home, const QString& duration)
{
    QProcess run;
    run.setProcessEnvironment(test::programEnvironment(QStringLiteral("unix:path=/nonexistent/bus"), home));
    run.start(QStringLiteral(VOLTARO_EXECUTABLE),
        {QStringLiteral("--simulate"), QStringLiteral("--headless"), QStringLiteral("--speed"), QStringLiteral("max"),
            QStringLiteral("--for"), duration, QStringLiteral("--sim-level"), QStringLiteral("9")});
    QString output;
    while (run.state() != QProcess::NotRunning || run.bytesAvailable() > 0) {
        run.waitForReadyRead(200);
        output += QString::fromUtf8(run.readAllStandardOutput());
    }
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    return output;
}

// Edits every copy of the stored settings record the way a hand edit of the file would.
bool editStoredRecord(const QTemporaryDir& home, const QJsonObject& fields)
{
    QFile file(settingsFile(home));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject defaults = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    int edited = 0;
    for (const char* key : {"settings", "VoltaroSettings"}) {
        QJsonObject entry = defaults.value(QLatin1String(key)).toObject();
        QJsonArray records
            = QJsonDocument::fromJson(QByteArray::fromBase64(entry.value(QLatin1String("v")).toString().toLatin1()))
                  .array();
        if (records.isEmpty())
            continue;
        QJsonObject record = records.first().toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.insert(it.key(), it.value());
        records.replace(0, record);
        entry.insert(
            QStringLiteral("v"), QString::fromLatin1(QJsonDocument(records).toJson(QJsonDocument::Compact).toBase64()));
        defaults.insert(QLatin1String(key), entry);
        ++edited;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(defaults).toJson());
    return edited > 0;
}

TEST(BatteryFloorProgramTest, AStoredLimitOfZeroNeverLetsTheLaptopRunFlat)
{
    const struct {
        const char* name;
        QJsonObject fields;
    } rows[] = {
        {"limit 0", {{"chargeLimit", 0}}},
        {"limit 0 stopped by the fleet", {{"chargeLimit", 0}, {"fleetStopDeviceID", "fleet-device-1"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        runDemo(home, QStringLiteral("10m")); // binds the demo's dongle to the stored record
        ASSERT_TRUE(editStoredRecord(home, row.fields));

        const QString output = runDemo(home, QStringLiteral("12h"));
        static const QRegularExpression status(
            QStringLiteral(R"(^\[(\d+):(\d\d):\d\d\] battery\s+([0-9.]+)%.*\| limit (\d+)%)"),
            QRegularExpression::MultilineOption);
        double lowest = 100;
        double highest = 0;
        int lines = 0;
        bool floorShown = false;
        for (auto it = status.globalMatch(output); it.hasNext();) {
            const auto match = it.next();
            const double level = match.captured(3).toDouble();
            EXPECT_EQ(match.captured(4).toInt(), 0) << match.captured(0).toStdString();
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
            ++lines;
        }
        for (const QString& line : output.split(QLatin1Char('\n')))
            floorShown = floorShown
                || (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1String("| battery floor 5%")));
        ASSERT_GT(lines, 60) << output.left(2000).toStdString();
        EXPECT_GE(lowest, 4.0) << "the laptop ran flat on its charger";
        EXPECT_LE(highest, 11.5) << "the floor charged past its release level";
        EXPECT_TRUE(floorShown) << "the status line never said the floor held the power on";
        EXPECT_EQ(output.count(QStringLiteral("the power stays on until 10%")), 1) << "told once";
    }
}

} // namespace
} // namespace voltaro
