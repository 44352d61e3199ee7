#include "common/voltaro_logger.h"

#include "common/console_notices.h"
#include "common/log_capture.h"
#include "common/log_file_writer.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/platform_log.h"
#include "platform/storage/user_defaults.h"
#include "support/virtual_time.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

namespace voltaro {
namespace {

// The lines a call prints on stdout, where the terminal shows them.
template <class F> QStringList stdoutLinesOf(F call)
{
    std::fflush(stdout);
    QTemporaryFile file;
    if (!file.open())
        return {QStringLiteral("(no temporary file)")};
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    call();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class VoltaroLoggerTest : public test::VirtualTimeTest {
protected:
    // The file writer says on stdout when it starts a file, from its own thread and so at a moment of
    // its choosing: kept out of the terminal lines these tests read.
    VoltaroLoggerTest()
    {
        LogFileWriter::setDiagnosticSinkForTesting([](const QString&) {});
    }
    ~VoltaroLoggerTest() override { LogFileWriter::setDiagnosticSinkForTesting(nullptr); }

    // Lines that reached the current log file, without the header.
    QStringList fileLines()
    {
        VoltaroLogger::flush();
        const QString path = VoltaroLogger::currentLogFilePath();
        if (path.isEmpty())
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
            if (!line.isEmpty() && !line.startsWith("=== "))
                lines << line;
        return lines;
    }
    bool fileContains(const QString& text)
    {
        for (const auto& line : fileLines())
            if (line.contains(text))
                return true;
        return false;
    }

    test::LogCapture log_ {true};
};

TEST_F(VoltaroLoggerTest, LineCarriesLevelTimeCategorySourceAndMessage)
{
    const auto where = std::source_location::current();
    VoltaroLogger::essential("APP LAUNCH: Starting settings validation and migration", LogCategory::app, where);
    ASSERT_EQ(log_.lines().size(), 1u);
    // Virtual time starts at 09:00:00 UTC, 10:00 in the pinned time zone.
    // The function as people read it: no return type, namespaces or parameters.
    const QString expected
        = QStringLiteral("🔴 [10:00:00.000] 📱 APP | voltaro_logger_test.cpp:%1 "
                         "VoltaroLoggerTest_LineCarriesLevelTimeCategorySourceAndMessage_Test::TestBody - APP LAUNCH: "
                         "Starting settings validation and migration")
              .arg(where.line());
    EXPECT_EQ(log_.lines()[0].text, expected);

    advance(1.25);
    VoltaroLogger::error("boom", LogCategory::settings);
    VoltaroLogger::logCommand("AT+STAT");
    const auto lines = log_.lines();
    EXPECT_TRUE(lines[1].text.startsWith("🔴 [10:00:01.250] ⚙️ SETTINGS | "));
    EXPECT_TRUE(lines[1].text.endsWith(" - ERROR: boom"));
    EXPECT_EQ(lines[2].category, LogCategory::ble);
    EXPECT_TRUE(lines[2].text.endsWith(" - AT: AT+STAT"));
}

// Time stamps are local time on both sides of a daylight-saving change, including the second
// before and the second of the change (the pinned zone changes at 01:00 UTC).
TEST_F(VoltaroLoggerTest, TimeStampsFollowDaylightSavingChanges)
{
    struct Case {
        const char* utc;
        const char* stamp;
    };
    const Case cases[] = {
        {"2026-03-29T00:59:59Z", "[01:59:59.000]"},
        {"2026-03-29T01:00:00Z", "[03:00:00.000]"},
        {"2026-03-29T01:00:59Z", "[03:00:59.000]"},
        {"2026-10-25T00:59:59Z", "[02:59:59.000]"},
        {"2026-10-25T01:00:00Z", "[02:00:00.000]"},
        {"2026-10-25T01:01:00Z", "[02:01:00.000]"},
    };
    for (const Case& c : cases) {
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
        advance(static_cast<double>(Clock::now().toQDateTime().secsTo(at)));
        VoltaroLogger::essential(QString::fromLatin1(c.utc), LogCategory::app);
        EXPECT_TRUE(log_.lines().back().text.contains(QString::fromLatin1(c.stamp)))
            << c.utc << " -> " << log_.lines().back().text.toStdString();
    }
}

TEST_F(VoltaroLoggerTest, LevelsReachTheFileAndTheJournalThroughTheirGates)
{
    // Detail reaches the journal only through the debug switches; the lines for people always do.
    using A = VoltaroLogger::Audience;
    struct Case {
        LogLevel level;
        A audience;
        bool debugFlag;
        LogLevel maxLevel;
        bool toFile;
        bool toJournal;
    };
    const Case cases[] = {
        {LogLevel::essential, A::detail, false, LogLevel::essential, true, false},
        {LogLevel::essential, A::detail, true, LogLevel::essential, true, true},
        {LogLevel::essential, A::notice, false, LogLevel::essential, true, true},
        {LogLevel::essential, A::warning, false, LogLevel::essential, true, true},
        {LogLevel::essential, A::error, false, LogLevel::essential, true, true},
        {LogLevel::important, A::detail, false, LogLevel::verbose, true, false},
        {LogLevel::important, A::detail, true, LogLevel::essential, true, false},
        {LogLevel::important, A::detail, true, LogLevel::important, true, true},
        {LogLevel::debug, A::detail, true, LogLevel::debug, false, true},
        {LogLevel::debug, A::detail, true, LogLevel::important, false, false},
        {LogLevel::verbose, A::detail, true, LogLevel::verbose, false, true},
        {LogLevel::verbose, A::detail, false, LogLevel::verbose, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        VoltaroLogger::setDebugLogging(c.debugFlag);
        VoltaroLogger::setMaxLogLevel(c.maxLevel);
        log_.clear();
        const QString message = QStringLiteral("case %1").arg(++n);
        VoltaroLogger::log(c.level, LogCategory::control, c.audience, message);
        EXPECT_EQ(fileContains(" - " + message), c.toFile) << n;
        EXPECT_EQ(log_.journalContains(message), c.toJournal) << n;
    }
    log_.clear();
    VoltaroLogger::setDebugLogging(false);
    VoltaroLogger::error("boom", LogCategory::app);
    VoltaroLogger::notice("Connected to Voltaro-1", LogCategory::ble);
    VoltaroLogger::warning("low disk", LogCategory::app);
    VoltaroLogger::logCommand("AT+STAT");
    EXPECT_TRUE(log_.journalContains("ERROR (APP): boom"));
    EXPECT_TRUE(log_.journalContains("Connected to Voltaro-1"));
    EXPECT_TRUE(log_.journalContains("WARNING (APP): low disk"));
    EXPECT_FALSE(log_.journalContains("AT+STAT")) << "every command in the journal floods it";
}

// The journal's MESSAGE is the line a person reads, without the developer's time, level and call
// site: the call site goes in the journal's own fields, the priority and category in theirs.
TEST_F(VoltaroLoggerTest, TheJournalGetsThePersonsLineAndTheCallSiteInItsOwnFields)
{
    const PlatformLogSink previous = setPlatformLogSink(nullptr);
    VoltaroLogger::installAsPlatformLogSink();
    VoltaroLogger::setDebugLogging(true);
    VoltaroLogger::setMaxLogLevel(LogLevel::important);
    ConsoleNotices::setClockStart(Clock::now()); // a run's clock, as a headless run sets it
    advance(5.5);
    log_.clear();
    const auto where = std::source_location::current();
    VoltaroLogger::notice("Charge control started", LogCategory::control, where);
    VoltaroLogger::warning("low disk", LogCategory::app);
    VoltaroLogger::error("boom", LogCategory::settings);
    VoltaroLogger::important("detail line", LogCategory::battery);
    platformLog(PlatformLogLevel::Warning, QStringLiteral("sound"), QStringLiteral("No audio output device"));
    setPlatformLogSink(previous);

    struct Expected {
        const char* message;
        int priority;
        LogCategory category;
    };
    const Expected expected[] = {
        {"Charge control started", LOG_NOTICE, LogCategory::control},
        {"WARNING (APP): low disk", LOG_WARNING, LogCategory::app},
        {"ERROR (SETTINGS): boom", LOG_ERR, LogCategory::settings},
        {"detail line", LOG_DEBUG, LogCategory::battery},
        {"WARNING (sound): No audio output device", LOG_WARNING, LogCategory::general},
    };
    const auto entries = log_.journalEntries();
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].message, QString::fromUtf8(expected[i].message)) << i;
        EXPECT_EQ(entries[i].priority, expected[i].priority) << i;
        EXPECT_EQ(entries[i].category, expected[i].category) << i;
        EXPECT_EQ(entries[i].codeFile, i == 4 ? "voltaro_logger.cpp" : "voltaro_logger_test.cpp") << i;
        EXPECT_GT(entries[i].codeLine, 0u) << i;
    }
    EXPECT_EQ(entries[0].codeLine, where.line());
    EXPECT_EQ(entries[0].codeFunction,
        "VoltaroLoggerTest_TheJournalGetsThePersonsLineAndTheCallSiteInItsOwnFields_Test::TestBody");

    // A simulation's clock is not the journal's: its time stays in the text.
    log_.clear();
    ConsoleNotices::setJournalShowsClock(true);
    VoltaroLogger::notice("Charge control started", LogCategory::control);
    ConsoleNotices::setJournalShowsClock(false);
    ConsoleNotices::setClockStart(std::nullopt);
    ASSERT_EQ(log_.journalEntries().size(), 1u);
    EXPECT_EQ(log_.journalEntries()[0].message, "[00:00:05] Charge control started");
}

TEST_F(VoltaroLoggerTest, TheTerminalShowsTheLinesForPeopleAndTheDetailOnlyWhenAskedFor)
{
    const PlatformLogSink previous = setPlatformLogSink(nullptr);
    VoltaroLogger::installAsPlatformLogSink();
    const auto logEach = [] {
        VoltaroLogger::essential("detail essential", LogCategory::control);
        VoltaroLogger::important("detail important", LogCategory::control);
        VoltaroLogger::debug("detail debug", LogCategory::control);
        VoltaroLogger::notice("Charging stopped at 80% (limit 80%)", LogCategory::control);
        VoltaroLogger::error("boom", LogCategory::app);
        platformLog(PlatformLogLevel::Warning, QStringLiteral("sound"), QStringLiteral("No audio output device"));
    };
    struct Case {
        bool notices;
        std::optional<LogLevel> echo;
        QStringList shown; // the full form after its " - ", or the whole line for people
    };
    // Without the echo, the lines for people as a person reads them: the run's time, the text, and
    // for a warning or an error its kind and origin (the platform layer's own, not the sink's).
    const Case cases[] = {
        {false, std::nullopt, {}},
        {true, std::nullopt,
            {"[00:00:05] Charging stopped at 80% (limit 80%)", "[00:00:05] ERROR (APP): boom",
                "[00:00:05] WARNING (sound): No audio output device"}},
        {true, LogLevel::important,
            {"detail essential", "detail important", "Charging stopped at 80%", "ERROR: boom",
                "WARNING: sound: No audio output device"}},
        {false, LogLevel::essential,
            {"detail essential", "Charging stopped at 80%", "ERROR: boom", "WARNING: sound: No audio output device"}},
    };
    ConsoleNotices::setClockStart(Clock::now());
    advance(5.5);
    for (const auto& c : cases) {
        VoltaroLogger::setConsoleShowsNotices(c.notices);
        VoltaroLogger::setConsoleEchoLevel(c.echo);
        const QStringList lines = stdoutLinesOf(logEach);
        QStringList shown;
        for (const QString& line : lines)
            shown << (c.echo ? line.section(QStringLiteral(" - "), 1) : line);
        ASSERT_EQ(shown.size(), c.shown.size()) << lines.join('\n').toStdString();
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i].startsWith(c.shown[i])) << shown[i].toStdString();
    }
    ConsoleNotices::setClockStart(std::nullopt);
    setPlatformLogSink(previous);
}

TEST_F(VoltaroLoggerTest, FilteredCategoriesStayOffTheJournalOnly)
{
    // The launch sequence: each call replaces the set, so SCANNER alone stays filtered.
    VoltaroLogger::setDebugLogging(false);
    VoltaroLogger::setMaxLogLevel(LogLevel::essential);
    VoltaroLogger::filterCategories({LogCategory::scheduler});
    VoltaroLogger::filterCategories({LogCategory::battery});
    VoltaroLogger::filterCategories({LogCategory::scanner});
    EXPECT_EQ(VoltaroLogger::filteredCategories(), QSet<LogCategory> {LogCategory::scanner});

    // Detail reaches the journal with the debug switch on; a notice in a filtered category too.
    VoltaroLogger::setDebugLogging(true);
    VoltaroLogger::essential("scan line", LogCategory::scanner);
    VoltaroLogger::essential("battery line", LogCategory::battery);
    VoltaroLogger::important("important line", LogCategory::battery);
    VoltaroLogger::notice("scan notice", LogCategory::scanner);
    EXPECT_FALSE(log_.journalContains("scan line"));
    EXPECT_TRUE(log_.journalContains("battery line"));
    EXPECT_FALSE(log_.journalContains("important line"));
    EXPECT_TRUE(log_.journalContains("scan notice"));
    EXPECT_TRUE(fileContains("scan line"));
    EXPECT_TRUE(fileContains("important line"));

    log_.clear();
    VoltaroLogger::filterCategories({LogCategory::app});
    EXPECT_FALSE(log_.journalContains("Filtered categories: APP"));
    VoltaroLogger::filterCategories({});
    EXPECT_TRUE(log_.journalContains("Filtered categories: "));
    EXPECT_TRUE(log_.lines().back().text.endsWith(" - Filtered categories: "));
}

TEST_F(VoltaroLoggerTest, AnAbsentJournalIsTriedOnceAMinuteWhileTheFileKeepsEveryLine)
{
    QStringList tried;
    bool journalUp = false;
    VoltaroLogger::setSystemLogSinkForTesting(nullptr); // the journal path itself
    VoltaroLogger::setJournalSenderForTesting([&](const VoltaroLogger::JournalEntry& entry) {
        tried << entry.message;
        return journalUp ? 0 : -2;
    });
    VoltaroLogger::notice("first", LogCategory::app);
    advance(30);
    VoltaroLogger::notice("second", LogCategory::app);
    advance(29.9);
    VoltaroLogger::notice("third", LogCategory::app);
    ASSERT_EQ(tried.size(), 1);
    EXPECT_EQ(tried[0], "first");

    advance(0.1); // a minute after the failure: one more try
    journalUp = true;
    VoltaroLogger::notice("fourth", LogCategory::app);
    VoltaroLogger::notice("fifth", LogCategory::app);
    ASSERT_EQ(tried.size(), 3);
    EXPECT_EQ(tried[2], "fifth");
    for (const char* text : {"first", "second", "third", "fourth", "fifth"})
        EXPECT_TRUE(fileContains(QStringLiteral(" - ") + text)) << text;
}

TEST_F(VoltaroLoggerTest, FileSwitchIsStoredAndItsOwnLinesFollowIt)
{
    VoltaroLogger::setFileLoggingEnabled(false);
    EXPECT_FALSE(UserDefaults::standard().boolForKey("VoltaroLogger.fileLoggingEnabled"));
    EXPECT_TRUE(UserDefaults::standard().contains("VoltaroLogger.fileLoggingEnabled"));
    EXPECT_FALSE(fileContains("File logging disabled"));
    EXPECT_TRUE(log_.contains("File logging disabled"));
    VoltaroLogger::important("while off", LogCategory::app);

    VoltaroLogger::setFileLoggingEnabled(true);
    EXPECT_TRUE(fileContains("File logging enabled"));
    EXPECT_FALSE(fileContains("while off"));
}

TEST_F(VoltaroLoggerTest, PinCommandsAreMaskedInEverySink)
{
    VoltaroLogger::setDebugLogging(true); // commands reach the journal only then
    VoltaroLogger::logCommand("AT+PINC12 34 (after reconnection)");
    VoltaroLogger::essential("sending at+pinc98,76 now", LogCategory::control);
    VoltaroLogger::essential("PIN response received: OK+PINC:55 66", LogCategory::ble);
    // A PIN that begins with the mask's own characters is still a PIN.
    VoltaroLogger::logCommand("AT+PINC****5678");
    // The journal, the file and the console echo all get the line the logger built.
    for (const auto& line : log_.lines()) {
        for (const char* secret : {"12", "34", "98", "76", "55", "66", "5678"})
            EXPECT_FALSE(line.text.section(" - ", 1).contains(secret)) << line.text.toStdString();
    }
    EXPECT_TRUE(log_.journalContains("AT: AT+PINC****"));
    EXPECT_TRUE(log_.journalContains("PIN response received: OK+PINC:****"));
    EXPECT_TRUE(fileContains("sending AT+PINC****"));
    EXPECT_FALSE(fileContains("98,76"));
}

// A PIN may look like anything, the mask followed by a separator included: whatever follows a PIN
// marker reaches no sink, the journal, the log file, the terminal and the console alike.
TEST_F(VoltaroLoggerTest, PinPayloadsOfEveryShapeAreMaskedInEverySink)
{
    const std::pair<const char*, const char*> shapes[] = {
        {"AT+PINC****, 12", "12"},
        {"AT+PINC****: 9876", "9876"},
        {"AT+PINC**** - 4321", "4321"},
        {"AT+PINC****. 55", "55"},
        {"OK+PINC:****, 99", "99"},
        {"AT+PINC****' 7531", "7531"},
        {"at+pinc****, 2468", "2468"},
    };
    VoltaroLogger::setDebugLogging(true);
    VoltaroLogger::setConsoleShowsNotices(true);
    test::ConsoleCapture console;
    QStringList terminal;
    for (const auto& [shape, secret] : shapes) {
        const QString text = QStringLiteral("PIN sent: ") + QString::fromUtf8(shape);
        terminal << stdoutLinesOf([&] {
            VoltaroLogger::notice(text, LogCategory::ble); // journal, file and terminal
            VoltaroLogger::logCommand(QString::fromUtf8(shape));
        });
        consoleLine(text);
        redactedConsoleLine(text);
    }
    // The file's lines carry a time and a source line before " - "; the terminal's, the journal's
    // and the console's are for people, and seen whole.
    const QStringList logged = fileLines();
    QStringList seen = terminal;
    for (const QString& line : logged)
        seen << line.section(QStringLiteral(" - "), 1);
    for (const auto& line : log_.journal())
        seen << line.text;
    seen << console.lines();
    ASSERT_EQ(terminal.size(), std::size(shapes));
    ASSERT_EQ(console.lines().size(), 2 * std::size(shapes));
    ASSERT_GE(logged.size(), 2 * std::size(shapes));
    ASSERT_GE(log_.journal().size(), 2 * std::size(shapes));
    for (const auto& [shape, secret] : shapes)
        for (const QString& line : seen)
            EXPECT_FALSE(line.contains(QString::fromUtf8(secret))) << shape << " in " << line.toStdString();
    EXPECT_TRUE(fileContains(QStringLiteral("PIN sent: AT+PINC****")));
    EXPECT_TRUE(console.lines().contains(QStringLiteral("PIN sent: OK+PINC:****")));
}

TEST(RedactCommandSecrets, MasksTheWholePinArgumentAndTheReplyPayload)
{
    const std::pair<const char*, const char*> cases[] = {
        {"AT+PINC4711", "AT+PINC****"},
        {"AT+PINC12 34", "AT+PINC****"},
        {"AT+PINC12,34", "AT+PINC****"},
        {"AT+PINC'12'34", "AT+PINC****"},
        {"sending at+pinc987654 (note)", "sending AT+PINC****"},
        {"OK+PINC:12 34", "OK+PINC:****"},
        {"BLEMessageSender: PIN response received: OK+PINC:1", "BLEMessageSender: PIN response received: OK+PINC:****"},
        // A line that goes on after a masked command ends at the mask: what follows may be a PIN.
        {"Sending 'AT+PINC****' (Origin: test). Buffer: 0 left.", "Sending 'AT+PINC****"},
        {"ignored while waiting for AT+PINC****: OK+STAT:1", "ignored while waiting for AT+PINC****"},
        // PINs that begin with the mask's characters.
        {"AT+PINC****5678", "AT+PINC****"},
        {"AT+PINC*****", "AT+PINC****"},
        {"sending AT+PINC****12 34 (note)", "sending AT+PINC****"},
        {"OK+PINC:****99", "OK+PINC:****"},
        {"OK+PINC", "OK+PINC"},
        {"AT+PINC", "AT+PINC"},
        {"AT+PIO21", "AT+PIO21"},
        // After other '+' signs, and in letters that fold to the marker's.
        {"AT+STAT, +1, then aT+pInC42", "AT+STAT, +1, then AT+PINC****"},
        {"++OK+PINC:7", "++OK+PINC:****"},
        {"O\u212A+PINC:99", "OK+PINC:****"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(redactCommandSecrets(QString::fromUtf8(text)), QString::fromUtf8(shown)) << text;

    EXPECT_EQ(redactCommand("AT+PINC12 34"), "AT+PINC****");
    EXPECT_EQ(redactCommand("OK+PINC:BYE"), "OK+PINC:****");
    EXPECT_EQ(redactCommand("OK+PINC"), "OK+PINC");
    EXPECT_EQ(redactCommand("AT+STAT?"), "AT+STAT?");
}

TEST_F(VoltaroLoggerTest, ControlCharactersInMessagesAreEscaped)
{
    VoltaroLogger::essential("name\nFAKE LINE\t\x01", LogCategory::ble);
    EXPECT_TRUE(log_.lines()[0].text.endsWith(" - name\\nFAKE LINE\\t\\x01"));
}

TEST_F(VoltaroLoggerTest, PlatformProblemsReachTheLog)
{
    VoltaroLogger::installAsPlatformLogSink();
    platformLog(PlatformLogLevel::Error, "storage", "moved a corrupt store aside");
    setPlatformLogSink(nullptr);
    ASSERT_EQ(log_.journalEntries().size(), 1u);
    EXPECT_EQ(log_.journalEntries()[0].category, LogCategory::general);
    EXPECT_EQ(log_.journalEntries()[0].message, "ERROR (storage): moved a corrupt store aside");
}

TEST(LogCategoryTest, RawValuesAndMarkers)
{
    EXPECT_EQ(logCategoryFromRawValue("LIVE_ACTIVITY"), LogCategory::liveActivity);
    EXPECT_EQ(logCategoryFromRawValue("ble"), std::nullopt);
    EXPECT_EQ(allLogCategories().size(), 13u);
    for (LogCategory c : allLogCategories())
        EXPECT_EQ(logCategoryFromRawValue(logCategoryRawValue(c)), c);
    EXPECT_EQ(logCategoryMarker(LogCategory::control), logCategoryMarker(LogCategory::voltage));
    EXPECT_EQ(logLevelName(LogLevel::verbose), "VERBOSE");
}

} // namespace
} // namespace voltaro

namespace voltaro {
namespace {

struct Worker {
    template <class T> void run(const T& value) const
    {
        const auto later = [&] { VoltaroLogger::essential(QStringLiteral("ran %1").arg(value), LogCategory::app); };
        later();
    }
};

TEST_F(VoltaroLoggerTest, LinesNameTheFunctionAsPeopleReadIt)
{
    // A call from a lambda in a member template names the member.
    Worker().run(7);
    EXPECT_TRUE(log_.lines().back().text.contains(QStringLiteral(" Worker::run - ran 7")))
        << log_.lines().back().text.toStdString();

    // The forms the compiler gives, as the logger shows them.
    const std::pair<const char*, const char*> cases[] = {
        {"void voltaro::MainEngineService::recheckBatteryStateAfterEngineStop(const QString&)",
            "MainEngineService::recheckBatteryStateAfterEngineStop"},
        {"void voltaro::{anonymous}::helper()", "helper"},
        {"voltaro::A::A()", "A::A"},
        {"voltaro::A::~A()", "A::~A"},
        {"voltaro::A::get<int>(const std::string&) const::<lambda(int)>::<lambda()>", "A::get"},
        {"std::optional<_Tp> voltaro::A::get(const std::string&) const [with T = int; std::string = "
         "std::__cxx11::basic_string<char>]",
            "A::get"},
        {"void voltaro::A::operator()(bool)", "A::operator()"},
        {"bool voltaro::A::operator<(const voltaro::A&) const", "A::operator<"},
        {"static void voltaro::A::s(std::function<void(int)>)", "A::s"},
        {"int voltaro::intents::start()", "start"},
        {"int main()", "main"},
        {"voltaro::<lambda()>", "lambda"},
        {"", ""},
    };
    for (const auto& [pretty, readable] : cases)
        EXPECT_EQ(readableFunctionName(pretty), QString::fromUtf8(readable)) << pretty;
}

} // namespace
} // namespace voltaro
