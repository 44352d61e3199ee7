#include "common/voltaro_logger.h"

#include "common/console_notices.h"
#include "common/log_file_writer.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

#include "platform/runtime/platform_log.h"
#include "platform/runtime/runtime.h"
#include "platform/storage/user_defaults.h"
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QThread>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include <QStringMatcher>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <syslog.h>
// The call site sent is the logged line's, not this file's.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#include <unistd.h>
#include <unordered_map>

namespace voltaro {

namespace {

const QString kFileLoggingKey = QStringLiteral("VoltaroLogger.fileLoggingEnabled");

struct CategoryInfo {
    LogCategory category;
    const char* raw;
    const char* marker;
};

const CategoryInfo kCategories[] = {
    {LogCategory::ble, "BLE", "\U0001F4E1"},
    {LogCategory::control, "CONTROL", "\u26A1"},
    {LogCategory::scanner, "SCANNER", "\U0001F50D"},
    {LogCategory::scheduler, "SCHEDULER", "\u23F0"},
    {LogCategory::battery, "BATTERY", "\U0001F50B"},
    {LogCategory::ui, "UI", "\U0001F4F1"},
    {LogCategory::settings, "SETTINGS", "\u2699\uFE0F"},
    {LogCategory::power, "POWER", "\U0001F50C"},
    {LogCategory::voltage, "VOLTAGE", "\u26A1"},
    {LogCategory::app, "APP", "\U0001F4F1"},
    {LogCategory::notification, "NOTIFICATION", "\U0001F514"},
    {LogCategory::liveActivity, "LIVE_ACTIVITY", "\U0001F7E3"},
    {LogCategory::general, "GENERAL", "\u2139\uFE0F"},
};

const CategoryInfo& info(LogCategory category)
{
    return kCategories[static_cast<int>(category)];
}

// The switches are read from any thread; writes happen on the main thread.
std::atomic<bool> g_debugLogging {false};
std::atomic<std::uint8_t> g_maxLevel {0};
std::atomic<int> g_fileLogging {-1}; // -1: not read from the store yet

struct Sinks {
    std::mutex mutex;
    QSet<LogCategory> filtered;
    VoltaroLogger::SystemLogSink systemLog;
    VoltaroLogger::LineSink lineSink;
    bool dropSystemLog = false;
    std::optional<LogLevel> consoleEcho;
    bool consoleNotices = false;
    std::optional<Date> consoleClockStart;
    bool journalClock = false;
};

Sinks& sinks()
{
    static Sinks instance;
    return instance;
}

int journalPriority(VoltaroLogger::Audience audience)
{
    switch (audience) {
    case VoltaroLogger::Audience::error:
        return LOG_ERR;
    case VoltaroLogger::Audience::warning:
        return LOG_WARNING;
    case VoltaroLogger::Audience::notice:
        return LOG_NOTICE;
    case VoltaroLogger::Audience::detail:
        break;
    }
    return LOG_DEBUG;
}

int sendToJournal(const VoltaroLogger::JournalEntry& entry)
{
    const QByteArray message = entry.message.toUtf8();
    const QByteArray file = "CODE_FILE=" + entry.codeFile.toUtf8();
    const QByteArray line = "CODE_LINE=" + QByteArray::number(entry.codeLine);
    const QByteArray function = entry.codeFunction.toUtf8();
    return sd_journal_send_with_location(file.constData(), line.constData(), function.constData(), "MESSAGE=%s",
        message.constData(), "PRIORITY=%i", entry.priority, "SYSLOG_IDENTIFIER=%s", "com.voltaro.app",
        "VOLTARO_CATEGORY=%s", info(entry.category).raw, nullptr);
}

// Where no journal answers (containers, some sandboxes) every send fails, and the journal
// library reports an absent journal as success. So the socket's presence is checked once a
// minute, and after a failure the lines of the next minute are dropped without trying, instead of
// one failed call per line.
constexpr double kJournalRetrySeconds = 60.0;
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

struct JournalState {
    std::mutex mutex;
    VoltaroLogger::JournalSender sender;
    std::optional<double> failedAt;
    std::optional<double> probedAt;
};

bool within(const std::optional<double>& since, double now)
{
    return since && now >= *since && now - *since < kJournalRetrySeconds;
}

// Never destroyed: lines are still logged while the process exits.
JournalState& journal()
{
    static auto* state = new JournalState;
    return *state;
}

void journalSend(const VoltaroLogger::JournalEntry& entry)
{
    const double now = Clock::uptime();
    auto& j = journal();
    VoltaroLogger::JournalSender sender;
    {
        std::lock_guard lock(j.mutex);
        if (within(j.failedAt, now))
            return;
        sender = j.sender;
        if (!sender && !within(j.probedAt, now)) {
            j.probedAt = now;
            if (::access(kJournalSocket, W_OK) != 0) {
                j.failedAt = now;
                return;
            }
        }
    }
    const int result = sender ? sender(entry) : sendToJournal(entry);
    std::lock_guard lock(j.mutex);
    if (result < 0)
        j.failedAt = now;
    else
        j.failedAt.reset();
}

} // namespace

// Control characters in a message would split or garble a line; show them escaped.
QString escapeControlCharacters(const QString& text)
{
    bool clean = true;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            clean = false;
            break;
        }
    }
    if (clean)
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString readableFunctionName(const char* prettyFunction)
{
    const std::string_view text(prettyFunction ? prettyFunction : "");
    // The name ends where its parameter list starts: the first '(' outside template and lambda
    // brackets, past an operator's own symbol; a template's " [with ...]" comes after that.
    std::size_t nameEnd = text.size();
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (text.compare(i, 8, "operator") == 0 && (i == 0 || text[i - 1] == ':' || text[i - 1] == ' ')) {
            i += 8;
            if (text.compare(i, 2, "()") == 0)
                ++i;
            else
                while (i + 1 < text.size() && text[i + 1] != '(')
                    ++i;
            continue;
        }
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0) {
            nameEnd = i;
            break;
        }
    }
    std::string_view name = text.substr(0, nameEnd);
    // Past the return type and the "static" in front: the last space outside brackets.
    depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>' && depth > 0)
            --depth;
        else if (name[i] == ' ' && depth == 0)
            start = i + 1;
    }
    name.remove_prefix(start);
    // Components joined by "::", without template arguments; the namespaces in front (lower-case
    // names and "{anonymous}") are left out, as types are capitalised here.
    QStringList parts;
    depth = 0;
    std::string part;
    const auto flush = [&] {
        if (!part.empty() || parts.isEmpty())
            parts << QString::fromStdString(part);
        part.clear();
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (depth == 0 && name.compare(i, 2, "::") == 0 && part.rfind("operator", 0) != 0) {
            flush();
            ++i;
            continue;
        }
        if (c == '<' && part.rfind("operator", 0) != 0) {
            if (depth++ == 0 && part.empty())
                part += "lambda";
            continue;
        }
        if (c == '>' && depth > 0) {
            --depth;
            continue;
        }
        if (depth == 0)
            part += c;
    }
    flush();
    while (parts.size() > 1) {
        const QString& first = parts.first();
        if (first.isEmpty() || first.front().isLower() || first.front() == QLatin1Char('{'))
            parts.removeFirst();
        else
            break;
    }
    return parts.join(QStringLiteral("::"));
}

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::essential:
        return QStringLiteral("ESSENTIAL");
    case LogLevel::important:
        return QStringLiteral("IMPORTANT");
    case LogLevel::debug:
        return QStringLiteral("DEBUG");
    case LogLevel::verbose:
        return QStringLiteral("VERBOSE");
    }
    return {};
}

QString logLevelMarker(LogLevel level)
{
    switch (level) {
    case LogLevel::essential:
        return QStringLiteral("\U0001F534");
    case LogLevel::important:
        return QStringLiteral("\U0001F7E1");
    case LogLevel::debug:
        return QStringLiteral("\U0001F535");
    case LogLevel::verbose:
        return QStringLiteral("\u26AA");
    }
    return {};
}

namespace {

// The category texts, made once: every line carries two of them.
struct CategoryTexts {
    QString raw[std::size(kCategories)];
    QString marker[std::size(kCategories)];
    CategoryTexts()
    {
        for (std::size_t i = 0; i < std::size(kCategories); ++i) {
            raw[i] = QString::fromUtf8(kCategories[i].raw);
            marker[i] = QString::fromUtf8(kCategories[i].marker);
        }
    }
};

const CategoryTexts& categoryTexts()
{
    static const CategoryTexts texts;
    return texts;
}

} // namespace

QString logCategoryRawValue(LogCategory category)
{
    return categoryTexts().raw[static_cast<int>(category)];
}

QString logCategoryMarker(LogCategory category)
{
    return categoryTexts().marker[static_cast<int>(category)];
}

std::optional<LogCategory> logCategoryFromRawValue(const QString& rawValue)
{
    for (const auto& c : kCategories)
        if (rawValue == QLatin1String(c.raw))
            return c.category;
    return std::nullopt;
}

const std::vector<LogCategory>& allLogCategories()
{
    static const std::vector<LogCategory> all = [] {
        std::vector<LogCategory> v;
        for (const auto& c : kCategories)
            v.push_back(c.category);
        return v;
    }();
    return all;
}

namespace {

const QString kPinCommand = QStringLiteral("AT+PINC");
const QString kPinReply = QStringLiteral("OK+PINC:");
const QString kMask = QStringLiteral("****");

// Most lines hold no command at all; the matchers are built once and find that fast.
const QStringMatcher& pinCommandMatcher()
{
    static const QStringMatcher matcher(kPinCommand, Qt::CaseInsensitive);
    return matcher;
}

const QStringMatcher& pinReplyMatcher()
{
    static const QStringMatcher matcher(kPinReply, Qt::CaseInsensitive);
    return matcher;
}

// Both markers have their '+' two characters in, and nothing folds to a '+': a text can hold one
// only around a '+', which a plain search finds far faster than a case-insensitive matcher.
bool mayHoldPinMarker(QStringView text)
{
    for (qsizetype plus = text.indexOf(u'+', 2); plus >= 0; plus = text.indexOf(u'+', plus + 1)) {
        const QStringView around = text.mid(plus - 2);
        if (around.startsWith(kPinCommand, Qt::CaseInsensitive) || around.startsWith(kPinReply, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QString redactCommand(const QString& text)
{
    for (const QString& prefix : {kPinCommand, kPinReply}) {
        if (text.startsWith(prefix, Qt::CaseInsensitive) && text.size() > prefix.size())
            return prefix + kMask;
    }
    return text;
}

QString redactCommandSecrets(const QString& text)
{
    // Nothing in a line marks where a PIN ends: it may hold blanks, commas, quotes, or begin with
    // the mask's own characters, so even a masked command cannot be told from a PIN by what
    // follows it. From the first PIN marker on, the rest of the line is the mask.
    if (!mayHoldPinMarker(text))
        return text;
    qsizetype at = -1;
    QString prefix;
    for (const auto& [matcher, marker] :
        {std::pair {&pinCommandMatcher(), &kPinCommand}, std::pair {&pinReplyMatcher(), &kPinReply}}) {
        const qsizetype found = matcher->indexIn(text, 0);
        if (found >= 0 && (at < 0 || found < at)) {
            at = found;
            prefix = *marker;
        }
    }
    if (at < 0)
        return text;
    const bool hasArgument = at + prefix.size() < text.size();
    return text.left(at) + prefix + (hasArgument ? kMask : QString());
}

void redactedConsoleLine(const QString& line)
{
    consoleLine(redactCommandSecrets(line));
}

namespace {
// Every console line, whoever prints it, has its PINs masked.
[[maybe_unused]] const bool consoleMasksPins = (setConsoleFilter(&redactCommandSecrets), true);
} // namespace

namespace {

QString secondsText(qint64 second)
{
    return QDateTime::fromSecsSinceEpoch(second).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// Local time's offset from UTC for the minute that holds `second`: offsets change on whole minutes.
int utcOffsetOfMinute(qint64 minute)
{
    return QDateTime::fromSecsSinceEpoch(minute * 60).toLocalTime().offsetFromUtc();
}

// "HH:mm:ss" of a second counted in local time.
QString clockText(qint64 localSecond)
{
    const auto ofDay = static_cast<int>(((localSecond % 86400) + 86400) % 86400);
    const int parts[] = {ofDay / 3600, ofDay / 60 % 60, ofDay % 60};
    QString text(8, QLatin1Char(':'));
    for (int i = 0; i < 3; ++i) {
        text[i * 3] = QLatin1Char(static_cast<char>('0' + parts[i] / 10));
        text[i * 3 + 1] = QLatin1Char(static_cast<char>('0' + parts[i] % 10));
    }
    return text;
}

// The file name and function of a call site, as the line shows them; call sites repeat.
struct SiteTexts {
    QString file;
    QString function;
    QByteArray fileUtf8;
    QByteArray functionUtf8;
};

SiteTexts siteTextsOf(const std::source_location& where)
{
    QString file = QString::fromUtf8(where.file_name());
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        file = file.mid(slash + 1);
    const QString function = readableFunctionName(where.function_name());
    return SiteTexts {file, function, file.toUtf8(), function.toUtf8()};
}

// Per-thread memory of the dear parts of a line: the "HH:mm:ss" of the current second, the
// offset from UTC of its minute (a time-zone lookup) and the texts of call sites. A line may still
// be logged while the thread's objects are being destroyed at exit; it is then built without them.
thread_local bool t_lineCachesGone = false;

struct LineCaches {
    qint64 second = std::numeric_limits<qint64>::min();
    QString secondText;
    qint64 minute = std::numeric_limits<qint64>::min();
    int utcOffset = 0; // of `minute`
    qint64 hour = std::numeric_limits<qint64>::min(); // whose minutes all have `hourOffset`
    int hourOffset = 0;
    std::unordered_map<const char*, std::unordered_map<const char*, SiteTexts>> sites;
    QByteArray line; // a file line being made
    ~LineCaches() { t_lineCachesGone = true; }
};

LineCaches* lineCaches()
{
    if (t_lineCachesGone)
        return nullptr;
    thread_local LineCaches caches;
    return &caches;
}

// "HH:mm:ss" of local time for one whole second, and the millisecond within it.
QString secondsStamp(Date when, qint64& millisecond)
{
    const auto ms = static_cast<qint64>(std::llround(when.timeIntervalSince1970() * 1000.0));
    qint64 second = ms / 1000;
    millisecond = ms % 1000;
    if (millisecond < 0) {
        millisecond += 1000;
        second -= 1;
    }
    LineCaches* caches = lineCaches();
    if (!caches)
        return secondsText(second);
    if (second != caches->second) {
        const qint64 minute = second >= 0 ? second / 60 : (second - 59) / 60;
        if (minute != caches->minute) {
            // An hour that starts and ends with the same offset has it throughout: two lookups an
            // hour instead of one a minute.
            const qint64 hour = minute >= 0 ? minute / 60 : (minute - 59) / 60;
            if (hour != caches->hour) {
                const int first = utcOffsetOfMinute(hour * 60);
                caches->hour = first == utcOffsetOfMinute(hour * 60 + 59) ? hour : std::numeric_limits<qint64>::min();
                caches->hourOffset = first;
            }
            caches->utcOffset = hour == caches->hour ? caches->hourOffset : utcOffsetOfMinute(minute);
            caches->minute = minute;
        }
        caches->secondText = clockText(second + caches->utcOffset);
        caches->second = second;
    }
    return caches->secondText;
}

// The texts of a call site, from the cache, or made into `fallback` while the caches are gone.
const SiteTexts& siteTexts(const std::source_location& where, SiteTexts& fallback)
{
    LineCaches* caches = lineCaches();
    if (!caches)
        return fallback = siteTextsOf(where);
    auto& byFunction = caches->sites[where.file_name()];
    auto it = byFunction.find(where.function_name());
    if (it != byFunction.end())
        return it->second;
    return byFunction.emplace(where.function_name(), siteTextsOf(where)).first->second;
}

// The main thread's event loop reports the end of each turn, just before it waits. Output made
// during a turn is handed on then, in one piece: the file's lines wake the writer once, and the
// console is flushed once (or when its oldest line has waited 25 ms, for a turn that goes on).
// Output of other threads, or with no event loop, goes out at once.
bool g_consoleUnflushed = false; // main thread only
std::chrono::steady_clock::time_point g_consoleWaitingSince; // of the oldest unflushed line

void flushConsole()
{
    g_consoleUnflushed = false;
    std::fflush(stdout);
}

void endOfTurn()
{
    // Work due at once (a zero delay) continues the turn: the loop will not wait for it.
    if (Runtime::current().hasWorkDue())
        return;
    if (g_consoleUnflushed)
        flushConsole();
    LogFileWriter::shared().endOfTurn();
}

bool inMainThreadTurn()
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    static QPointer<QAbstractEventDispatcher> hooked; // main thread only
    if (hooked != dispatcher) {
        hooked = dispatcher;
        QObject::connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &endOfTurn, Qt::DirectConnection);
    }
    return true;
}

QString buildLine(
    LogLevel level, LogCategory category, const QString& message, const std::source_location& where, Date when)
{
    qint64 millisecond = 0;
    const QString seconds = secondsStamp(when, millisecond);
    SiteTexts fallback;
    const SiteTexts& site = siteTexts(where, fallback);
    const QString text = escapeControlCharacters(redactCommandSecrets(message));
    QString line;
    line.reserve(64 + site.file.size() + site.function.size() + text.size());
    line += logLevelMarker(level);
    line += QStringLiteral(" [");
    line += seconds;
    line += QLatin1Char('.');
    line += QLatin1Char(static_cast<char>('0' + millisecond / 100));
    line += QLatin1Char(static_cast<char>('0' + millisecond / 10 % 10));
    line += QLatin1Char(static_cast<char>('0' + millisecond % 10));
    line += QStringLiteral("] ");
    line += logCategoryMarker(category);
    line += QLatin1Char(' ');
    line += logCategoryRawValue(category);
    line += QStringLiteral(" | ");
    line += site.file;
    line += QLatin1Char(':');
    line += QString::number(where.line());
    line += QLatin1Char(' ');
    line += site.function;
    line += QStringLiteral(" - ");
    line += text;
    return line;
}

// The same line as buildLine() makes, in UTF-8 and without its QString: what the file takes.
void appendLineUtf8(QByteArray& out, LogLevel level, LogCategory category, const QString& message,
    const std::source_location& where, Date when)
{
    qint64 millisecond = 0;
    const QString seconds = secondsStamp(when, millisecond);
    SiteTexts fallback;
    const SiteTexts& site = siteTexts(where, fallback);
    const QString text = escapeControlCharacters(redactCommandSecrets(message));
    static const QByteArray levelMarkers[]
        = {logLevelMarker(LogLevel::essential).toUtf8(), logLevelMarker(LogLevel::important).toUtf8(),
            logLevelMarker(LogLevel::debug).toUtf8(), logLevelMarker(LogLevel::verbose).toUtf8()};
    static const auto categoryTexts = [] {
        std::vector<QByteArray> texts;
        for (const auto& c : kCategories)
            texts.push_back(QByteArray(c.marker) + ' ' + c.raw + " | ");
        return texts;
    }();
    out.reserve(out.size() + 64 + site.fileUtf8.size() + site.functionUtf8.size() + text.size() * 3);
    out += levelMarkers[static_cast<int>(level) & 3];
    out += " [";
    for (QChar c : seconds)
        out += static_cast<char>(c.unicode());
    out += '.';
    out += static_cast<char>('0' + millisecond / 100);
    out += static_cast<char>('0' + millisecond / 10 % 10);
    out += static_cast<char>('0' + millisecond % 10);
    out += "] ";
    out += categoryTexts[static_cast<std::size_t>(category)];
    out += site.fileUtf8;
    out += ':';
    char number[16];
    char* end = number + sizeof number;
    char* digit = end;
    for (std::uint_least32_t n = where.line(); digit == end || n != 0; n /= 10)
        *--digit = static_cast<char>('0' + n % 10);
    out.append(digit, end - digit);
    out += ' ';
    out += site.functionUtf8;
    out += " - ";
    // Most messages are ASCII: those are copied as they are.
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype ascii = 0;
    while (ascii < text.size() && chars[ascii] < 0x80)
        ++ascii;
    if (ascii == text.size()) {
        const qsizetype at = out.size();
        out.resize(at + ascii);
        char* dst = out.data() + at;
        for (qsizetype i = 0; i < ascii; ++i)
            dst[i] = static_cast<char>(chars[i]);
    } else {
        out += text.toUtf8();
    }
}

// Where a line for people comes from when the platform layer reported it through this logger's
// sink: its own category ("sound", "bluetooth"), not the sink's function.
thread_local const QString* t_platformOrigin = nullptr;

// The time a line for people shows: since the run's start where one is set, as the status lines
// show it, else the time of day.
QString peopleTime(Date when, const std::optional<Date>& start)
{
    if (start) {
        const auto seconds = static_cast<qint64>(std::floor(std::max(0.0, when.timeIntervalSince(*start))));
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    qint64 millisecond = 0;
    return secondsStamp(when, millisecond);
}

// The text of a line for people, without its time; warnings and errors say so and where they come
// from.
QString peopleText(VoltaroLogger::Audience audience, LogCategory category, const QString& message)
{
    QString text = escapeControlCharacters(redactCommandSecrets(message));
    QString mark;
    if (audience == VoltaroLogger::Audience::warning || audience == VoltaroLogger::Audience::error) {
        const QString kind
            = audience == VoltaroLogger::Audience::warning ? QStringLiteral("WARNING") : QStringLiteral("ERROR");
        if (text.startsWith(kind + QStringLiteral(": ")))
            text.remove(0, kind.size() + 2);
        const QString origin = t_platformOrigin ? *t_platformOrigin : logCategoryRawValue(category);
        // The platform layer's lines name their origin in front: said once, in the mark.
        if (t_platformOrigin && text.startsWith(origin + QStringLiteral(": ")))
            text.remove(0, origin.size() + 2);
        mark = kind + QStringLiteral(" (") + origin + QStringLiteral("): ");
    }
    return mark + text;
}

// A line for people on the terminal: the time, then the text.
QString peopleLine(VoltaroLogger::Audience audience, LogCategory category, const QString& message, Date when,
    const std::optional<Date>& start)
{
    return QLatin1Char('[') + peopleTime(when, start) + QStringLiteral("] ") + peopleText(audience, category, message);
}

// What the journal takes of a line: the text for people (after the run's time where the journal's
// own is not the run's) and the call site in fields of its own.
VoltaroLogger::JournalEntry journalEntry(VoltaroLogger::Audience audience, LogCategory category, const QString& message,
    const std::source_location& where, Date when, const std::optional<Date>& clockStart)
{
    SiteTexts fallback;
    const SiteTexts& site = siteTexts(where, fallback);
    QString text = peopleText(audience, category, message);
    if (clockStart)
        text = QLatin1Char('[') + peopleTime(when, clockStart) + QStringLiteral("] ") + text;
    return VoltaroLogger::JournalEntry {
        std::move(text), journalPriority(audience), category, site.file, where.line(), site.function};
}

} // namespace

QString VoltaroLogger::formatLine(LogLevel level, LogCategory category, const QString& message, const Where& where)
{
    return buildLine(level, category, message, where, Clock::now());
}

QString VoltaroLogger::formatLine(
    LogLevel level, LogCategory category, const QString& message, const Where& where, Date when)
{
    return buildLine(level, category, message, where, when);
}

namespace {

// The journal takes the lines for people, whatever their category; detail only while the debug
// switch is on, up to the maximum level and outside the filtered categories.
bool journalTakes(const Sinks& s, LogLevel level, LogCategory category, VoltaroLogger::Audience audience)
{
    if (!s.systemLog && s.dropSystemLog)
        return false;
    if (audience != VoltaroLogger::Audience::detail)
        return true;
    return g_debugLogging.load() && g_maxLevel.load() >= static_cast<std::uint8_t>(level)
        && !s.filtered.contains(category);
}

bool consoleTakes(const Sinks& s, LogLevel level, VoltaroLogger::Audience audience)
{
    return (s.consoleNotices && audience != VoltaroLogger::Audience::detail)
        || (s.consoleEcho && level <= *s.consoleEcho);
}

} // namespace

bool VoltaroLogger::wouldLog(LogLevel level, LogCategory category)
{
    if (level <= LogLevel::important && fileLoggingEnabled())
        return true;
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    return s.lineSink || consoleTakes(s, level, Audience::detail) || journalTakes(s, level, category, Audience::detail);
}

void VoltaroLogger::log(LogLevel level, LogCategory category, const QString& message, Where where)
{
    log(level, category, Audience::detail, message, where);
}

void VoltaroLogger::log(LogLevel level, LogCategory category, Audience audience, const QString& message, Where where)
{
    // Which sinks take the line is known before it is built; a line no one takes is never made.
    const bool toFile = level <= LogLevel::important && fileLoggingEnabled();
    LineSink lineSink;
    SystemLogSink systemLog;
    bool toConsole;
    bool toJournal;
    // The terminal shows the full form with --verbose (the echo), else the form for people.
    bool consoleFull = false;
    std::optional<Date> consoleClockStart;
    bool journalClock = false;
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        if (s.lineSink)
            lineSink = s.lineSink;
        toConsole = consoleTakes(s, level, audience);
        consoleFull = s.consoleEcho && level <= *s.consoleEcho;
        consoleClockStart = s.consoleClockStart;
        journalClock = s.journalClock;
        toJournal = journalTakes(s, level, category, audience);
        if (toJournal && s.systemLog)
            systemLog = s.systemLog;
    }
    if (!lineSink && !toConsole && !toFile && !toJournal)
        return;

    const Date now = Clock::now();
    // A line for the file alone is made in UTF-8 straight away: most lines go only there.
    if (toFile && !lineSink && !toConsole && !toJournal) {
        QByteArray local;
        LineCaches* caches = lineCaches();
        QByteArray& utf8 = caches ? caches->line : local;
        utf8.resize(0); // keeps its capacity
        appendLineUtf8(utf8, level, category, message, where, now);
        LogFileWriter::shared().writeLineUtf8(utf8, now, inMainThreadTurn());
        return;
    }
    const QString line = buildLine(level, category, message, where, now);
    if (lineSink)
        lineSink(level, category, line);
    const bool inTurn = (toConsole || toFile) && inMainThreadTurn();
    if (toConsole) {
        const QByteArray text
            = (consoleFull ? line : peopleLine(audience, category, message, now, consoleClockStart)).toUtf8() + '\n';
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        if (!inTurn) {
            std::fflush(stdout);
        } else if (!g_consoleUnflushed) {
            g_consoleUnflushed = true;
            g_consoleWaitingSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - g_consoleWaitingSince >= LogFileWriter::kLongestWait) {
            flushConsole();
        }
    }

    // The file comes first and does not depend on the journal gates.
    if (toFile)
        LogFileWriter::shared().writeLine(line, now, inTurn);

    if (!toJournal)
        return;
    const JournalEntry entry = journalEntry(
        audience, category, message, where, now, journalClock ? consoleClockStart : std::optional<Date>());
    if (systemLog)
        systemLog(entry);
    else
        journalSend(entry);
}

void VoltaroLogger::essential(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::essential, category, message, where);
}

void VoltaroLogger::important(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::important, category, message, where);
}

void VoltaroLogger::debug(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::debug, category, message, where);
}

void VoltaroLogger::verbose(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::verbose, category, message, where);
}

void VoltaroLogger::error(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::essential, category, Audience::error, QStringLiteral("ERROR: ") + message, where);
}

void VoltaroLogger::notice(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::essential, category, Audience::notice, message, where);
}

void VoltaroLogger::warning(const QString& message, LogCategory category, Where where)
{
    log(LogLevel::essential, category, Audience::warning, QStringLiteral("WARNING: ") + message, where);
}

void VoltaroLogger::logCommand(const QString& command, Where where)
{
    log(LogLevel::essential, LogCategory::ble, QStringLiteral("AT: ") + command, where);
}

void VoltaroLogger::setDebugLogging(bool enabled)
{
    g_debugLogging.store(enabled);
    essential(QStringLiteral("Debug logging ") + (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")),
        LogCategory::app);
}

void VoltaroLogger::setMaxLogLevel(LogLevel level)
{
    g_maxLevel.store(static_cast<std::uint8_t>(level));
    essential(QStringLiteral("Max log level set to: ") + logLevelName(level), LogCategory::app);
}

void VoltaroLogger::filterCategories(const QSet<LogCategory>& categories)
{
    {
        auto& s = sinks();
        std::lock_guard lock(s.mutex);
        s.filtered = categories;
    }
    QStringList names;
    for (LogCategory c : categories)
        names << logCategoryRawValue(c);
    essential(QStringLiteral("Filtered categories: ") + names.join(QStringLiteral(", ")), LogCategory::app);
}

bool VoltaroLogger::debugLoggingEnabled()
{
    return g_debugLogging.load();
}

LogLevel VoltaroLogger::maxLogLevel()
{
    return static_cast<LogLevel>(g_maxLevel.load());
}

QSet<LogCategory> VoltaroLogger::filteredCategories()
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    return s.filtered;
}

bool VoltaroLogger::isCategoryFiltered(LogCategory category)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    return s.filtered.contains(category);
}

bool VoltaroLogger::fileLoggingEnabled()
{
    int state = g_fileLogging.load();
    if (state < 0) {
        // Absent or not a Bool counts as on.
        const auto stored = UserDefaults::standard().object(kFileLoggingKey);
        const bool* value = stored ? stored->as<bool>() : nullptr;
        int expected = -1;
        g_fileLogging.compare_exchange_strong(expected, (value == nullptr || *value) ? 1 : 0);
        state = g_fileLogging.load();
    }
    return state == 1;
}

void VoltaroLogger::setFileLoggingEnabled(bool enabled)
{
    g_fileLogging.store(enabled ? 1 : 0);
    auto& defaults = UserDefaults::standard();
    defaults.set(kFileLoggingKey, enabled);
    defaults.synchronize();
    if (enabled) {
        essential(QStringLiteral("File logging enabled"), LogCategory::app);
        LogFileWriter::shared().startSession();
    } else {
        essential(QStringLiteral("File logging disabled"), LogCategory::app);
    }
}

void VoltaroLogger::startFileLoggingSession()
{
    // The launch sequence starts the file session; from then on the platform layer logs here too.
    static std::once_flag platformSinkInstalled;
    std::call_once(platformSinkInstalled, [] { installAsPlatformLogSink(); });
    if (fileLoggingEnabled())
        LogFileWriter::shared().startSession();
    else
        LogFileWriter::shared().cleanup();
}

QString VoltaroLogger::logDirectory()
{
    return LogFileWriter::logDirectory();
}

QStringList VoltaroLogger::listLogFiles()
{
    return LogFileWriter::listLogFiles();
}

void VoltaroLogger::deleteLogFile(const QString& path)
{
    if (!LogFileWriter::isLogFileInFolder(path)) {
        error(QStringLiteral("Refused to delete a file outside the log folder: ") + path, LogCategory::app);
        return;
    }
    LogFileWriter::shared().deleteFile(path);
}

void VoltaroLogger::deleteAllLogFiles()
{
    LogFileWriter::shared().deleteAll();
}

QString VoltaroLogger::currentLogFilePath()
{
    return LogFileWriter::shared().currentFile();
}

void VoltaroLogger::flush()
{
    LogFileWriter::shared().drain();
}

void VoltaroLogger::installAsPlatformLogSink()
{
    setPlatformLogSink([](PlatformLogLevel level, const QString& category, const QString& message) {
        const QString text = category + QStringLiteral(": ") + message;
        t_platformOrigin = &category;
        struct Reset {
            ~Reset() { t_platformOrigin = nullptr; }
        } reset;
        switch (level) {
        case PlatformLogLevel::Error:
            error(text, LogCategory::general);
            break;
        case PlatformLogLevel::Warning:
            warning(text, LogCategory::general);
            break;
        case PlatformLogLevel::Info:
            important(text, LogCategory::general);
            break;
        }
    });
    // What was said before, on stderr only, reaches the log files too: a support reader sees why
    // the settings started as they did. Not said on the terminal a second time.
    for (const PlatformLogLine& early : takeEarlyPlatformLog()) {
        const QString prefix = early.level == PlatformLogLevel::Error ? QStringLiteral("ERROR: ")
            : early.level == PlatformLogLevel::Warning                ? QStringLiteral("WARNING: ")
                                                                      : QString();
        log(early.level == PlatformLogLevel::Info ? LogLevel::important : LogLevel::essential, LogCategory::general,
            Audience::detail,
            prefix + early.category + QStringLiteral(": ") + early.message + QStringLiteral(" (said before the log opened)"));
    }
}

void VoltaroLogger::setSystemLogSinkForTesting(SystemLogSink sink)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.systemLog = std::move(sink);
    s.dropSystemLog = false;
}

void VoltaroLogger::setJournalSenderForTesting(JournalSender sender)
{
    auto& j = journal();
    std::lock_guard lock(j.mutex);
    j.sender = std::move(sender);
    j.failedAt.reset();
    j.probedAt.reset();
}

void VoltaroLogger::setLineSinkForTesting(LineSink sink)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.lineSink = std::move(sink);
}

void VoltaroLogger::resetForTesting(std::optional<bool> fileLogging)
{
    LogFileWriter::shared().drain();
    LogFileWriter::shared().resetForTesting();
    g_debugLogging.store(false);
    g_maxLevel.store(0);
    g_fileLogging.store(fileLogging ? (*fileLogging ? 1 : 0) : -1);
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.filtered.clear();
    s.systemLog = nullptr;
    s.lineSink = nullptr;
    s.dropSystemLog = true;
    s.consoleEcho.reset();
    s.consoleNotices = false;
    s.consoleClockStart.reset();
    s.journalClock = false;
    auto& j = journal();
    std::lock_guard journalLock(j.mutex);
    j.sender = nullptr;
    j.failedAt.reset();
    j.probedAt.reset();
}

void VoltaroLogger::setConsoleEchoLevel(std::optional<LogLevel> level)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.consoleEcho = level;
}

void VoltaroLogger::setConsoleShowsNotices(bool enabled)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.consoleNotices = enabled;
}

void ConsoleNotices::setClockStart(std::optional<Date> start)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.consoleClockStart = start;
}

void ConsoleNotices::setJournalShowsClock(bool shown)
{
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    s.journalClock = shown;
}

} // namespace voltaro
