#include "history/history_file.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/clock.h"
#include "platform/storage/atomic_file.h"
#include "platform/storage/stored_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

namespace voltaro {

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
    }
    const QString aside = asidePath();
    const bool moved = QFile::rename(path_, aside);
    VoltaroLogger::error(
        QStringLiteral("Could not read %1 (%2); %3, starting empty")
            .arg(path_, problem,
                moved ? QStringLiteral("moved it to ") + aside : QStringLiteral("could not move it aside")),
        LogCategory::general);
    return std::optional<json::Json>();
}

bool HistoryFile::write(const json::Json& object) const
{
    return writeSerialized(json::serialize(object));
}

bool HistoryFile::writeSerialized(const QByteArray& text) const
{
    if (writer_(path_, text))
        return true;
    VoltaroLogger::error(QStringLiteral("Could not write %1").arg(path_), LogCategory::general);
    return false;
}

bool HistoryFile::holdSerialized(std::function<std::optional<QByteArray>()> make) const
{
    return realWriter_ && holdWriteBehind(path_, std::move(make));
}

std::optional<QString> HistoryFile::keepCopyAside() const
{
    flushWrittenBehind();
    const QString aside = asidePath();
    if (!QFile::copy(path_, aside))
        return std::nullopt;
    return aside;
}

} // namespace voltaro
