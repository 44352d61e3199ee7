#include "history/history_file.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace voltaro {

namespace {

// What a text that breaks off (a file cut short) or stops being JSON holds before that point: the
// text up to the last place where an element of a list, or a member of the top-level object, was
// whole, with the brackets still open closed there. A record (an object below the top level) is
// never closed early, so none comes out with fields missing. None when nothing whole comes before
// the break.
struct Beginning {
    json::Json root;
    qsizetype brokenAt; // where the text stops being read
};

std::optional<Beginning> readableBeginning(const QByteArray& text)
{
    qsizetype end = text.size();
    try {
        [[maybe_unused]] const auto whole = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        return std::nullopt; // not broken: unusable for another reason
    } catch (const nlohmann::json::parse_error& e) {
        end = std::min<qsizetype>(end, static_cast<qsizetype>(e.byte > 0 ? e.byte - 1 : 0));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    QByteArray open; // the brackets open at `i`
    qsizetype cut = -1;
    QByteArray openAtCut;
    // Below the top level only lists may stand open at a cut.
    auto cuttable = [&] {
        if (open.isEmpty() || open[0] != '{')
            return false;
        for (qsizetype k = 1; k < open.size(); ++k)
            if (open[k] != '[')
                return false;
        return true;
    };
    auto mark = [&](qsizetype at) {
        if (cuttable()) {
            cut = at;
            openAtCut = open;
        }
    };
    for (qsizetype i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < end && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            if (i >= end)
                break;
        } else if (c == '{' || c == '[') {
            open += c;
            mark(i + 1);
        } else if (c == '}' || c == ']') {
            if (open.isEmpty())
                break;
            open.chop(1);
            if (open.isEmpty()) { // the whole object, with something after it
                cut = i + 1;
                openAtCut.clear();
                break;
            }
            mark(i + 1);
        } else if (c == ',') {
            mark(i);
        }
    }
    if (cut < 0)
        return std::nullopt;
    QByteArray repaired = text.left(cut);
    for (qsizetype k = openAtCut.size() - 1; k >= 0; --k)
        repaired += openAtCut[k] == '{' ? '}' : ']';
    try {
        json::Json root = json::parse(repaired);
        if (root.is_object())
            return Beginning {std::move(root), end};
    } catch (const json::DecodeError&) {
    }
    return std::nullopt;
}

} // namespace

HistoryFile::HistoryFile(QString path, qint64 maxBytes)
    : path_(std::move(path))
    , maxBytes_(maxBytes)
    , writer_(writeFileAtomically)
{
}

void HistoryFile::setWriterForTesting(Writer writer)
{
    realWriter_ = !writer;
    writer_ = writer ? std::move(writer) : Writer(writeFileAtomically);
}

bool HistoryFile::exists() const
{
    flushWrittenBehind(); // the file as this store last wrote it
    return QFileInfo::exists(path_);
}

QString HistoryFile::asidePath() const
{
    const QString base = path_ + QStringLiteral(".corrupt-")
        + QString::number(static_cast<qint64>(Clock::now().timeIntervalSince1970()));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    return aside;
}

Result<std::optional<json::Json>> HistoryFile::read() const
{
    copyOfLastRead_->reset();
    *readInPart_ = false;
    flushWrittenBehind();
    StoredFileRead file = readStoredFile(path_, maxBytes_);
    if (file.outcome == StoredFileRead::Outcome::missing) {
        unreadable_->clear();
        return std::optional<json::Json>();
    }
    if (file.outcome == StoredFileRead::Outcome::unreadable) {
        // Not a sign of a damaged file: the history in it is kept for the next try. Said again
        // only when the reason changes.
        if (std::exchange(*unreadable_, file.problem) != file.problem)
            VoltaroLogger::error(QStringLiteral("Could not read %1 (%2); leaving it in place").arg(path_, file.problem),
                LogCategory::general);
        return Error(ErrorKind::Io, file.problem);
    }
    if (!std::exchange(*unreadable_, QString()).isEmpty())
        VoltaroLogger::notice(QStringLiteral("%1 can be read again").arg(path_), LogCategory::general);
    const QByteArray& contents = file.contents;
    QString problem;
    try {
        json::Json root = json::parse(contents);
        if (root.is_object())
            return std::optional<json::Json>(std::move(root));
        problem = QStringLiteral("the top level is not an object");
    } catch (const json::DecodeError& e) {
        problem = QString::fromStdString(e.what());
        // A file cut short (a full disk, a crash in an older version) keeps what it holds before
        // the break; the next write drops the rest, so the file as it was is copied first.
        if (auto beginning = readableBeginning(contents)) {
            const auto copy = keepCopyAside();
            const QString where = beginning->brokenAt >= contents.size()
                ? QStringLiteral("ends after %1 bytes, in the middle of its text").arg(contents.size())
                : QStringLiteral("stops being JSON at byte %1 of %2").arg(beginning->brokenAt).arg(contents.size());
            const QString message = QStringLiteral("%1 %2; read what comes before, %3")
                                        .arg(path_, where,
                                            copy ? QStringLiteral("kept the file as it was in ") + *copy
                                                 : QStringLiteral("no copy could be kept"));
            // Said on the next turn: the history is opened while the application is put together,
            // before a terminal shows the lines meant for people.
            MainQueue::post([message] { VoltaroLogger::error(message, LogCategory::general); });
            *copyOfLastRead_ = copy;
            *readInPart_ = true;
            return std::optional<json::Json>(std::move(beginning->root));
        }
    }
    const QString aside = asidePath();
    const bool moved = QFile::rename(path_, aside);
    const QString message
        = QStringLiteral("Could not read %1 (%2); %3, starting empty")
              .arg(path_, problem,
                  moved ? QStringLiteral("moved it to ") + aside : QStringLiteral("could not move it aside"));
    // On the next turn, as for a file cut short: a history that starts again is for people to hear.
    MainQueue::post([message] { VoltaroLogger::error(message, LogCategory::general); });
    return std::optional<json::Json>();
}

bool HistoryFile::write(const json::Json& object) const
{
    return writeSerialized(json::serialize(object));
}

bool HistoryFile::writeSerialized(const QByteArray& text) const
{
    copyOfLastRead_->reset();
    if (writer_(path_, text))
        return true;
    // The writer says it to people, once while the file keeps failing.
    VoltaroLogger::debug(QStringLiteral("Could not write %1").arg(path_), LogCategory::general);
    return false;
}

bool HistoryFile::holdSerialized(std::function<std::optional<QByteArray>()> make) const
{
    copyOfLastRead_->reset();
    return realWriter_ && holdWriteBehind(path_, std::move(make));
}

std::optional<QString> HistoryFile::keepCopyAside() const
{
    // The file as read was copied already (and said so): one copy of it is enough.
    if (*copyOfLastRead_)
        return std::exchange(*copyOfLastRead_, std::nullopt);
    flushWrittenBehind();
    const QString aside = asidePath();
    if (!QFile::copy(path_, aside))
        return std::nullopt;
    return aside;
}

} // namespace voltaro
