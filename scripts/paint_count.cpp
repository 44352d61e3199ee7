// A measuring aid for scripts/bench-idle.sh, never linked into Voltaro: preloaded into the running
// program (LD_PRELOAD), it counts the paint, layout and timer events each kind of object receives.
// SIGUSR1 starts a count afresh, SIGUSR2 writes the counts since then to $PAINT_COUNT_FILE. The
// signals reach the main thread through a socket pair, so the count adds no wake-ups of its own.
//
//   g++ -std=c++20 -shared -fPIC -O1 scripts/paint_count.cpp $(pkg-config --cflags --libs Qt6Widgets) -o paint_count.so

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTextStream>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};

void onSignal(int number)
{
    const char code = number == SIGUSR1 ? 'r' : 'd';
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &code, 1);
}

class Counter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const char* kind = nullptr;
        switch (event->type()) {
        case QEvent::Paint:
            kind = "paint";
            break;
        case QEvent::LayoutRequest:
            kind = "layout";
            break;
        case QEvent::UpdateRequest:
            kind = "update-request";
            break;
        case QEvent::Timer:
            kind = "timer";
            break;
        case QEvent::StyleChange:
            kind = "style";
            break;
        case QEvent::Polish:
            kind = "polish";
            break;
        default:
            return false;
        }
        QString name = QString::fromLatin1(watched->metaObject()->className());
        // A widget is told apart from its siblings by its accessible name where it has one, or by
        // that of the nearest ancestor that has one, or by its text.
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            if (!widget->accessibleName().isEmpty()) {
                name += QLatin1Char('[') + widget->accessibleName().left(40) + QLatin1Char(']');
            } else {
                const QVariant text = widget->property("text");
                if (text.isValid() && !text.toString().isEmpty())
                    name += QLatin1String("[\"") + text.toString().left(40) + QLatin1String("\"]");
                for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
                    if (!up->accessibleName().isEmpty()) {
                        name += QLatin1String(" in ") + QString::fromLatin1(up->metaObject()->className())
                            + QLatin1Char('[') + up->accessibleName().left(40) + QLatin1Char(']');
                        break;
                    }
            }
        }
        ++counts_[QString::fromLatin1(kind) + QLatin1Char(' ') + name];
        return false;
    }

    void handle()
    {
        char code = 0;
        if (::read(pipeEnds[1], &code, 1) != 1)
            return;
        if (code == 'r') {
            counts_.clear();
            return;
        }
        QFile file(qEnvironmentVariable("PAINT_COUNT_FILE", QStringLiteral("/tmp/paint-count.txt")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QTextStream out(&file);
        QList<QPair<QString, qint64>> rows;
        for (auto it = counts_.cbegin(); it != counts_.cend(); ++it)
            rows.append({it.key(), it.value()});
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [key, value] : rows)
            out << value << ' ' << key << '\n';
    }

private:
    QHash<QString, qint64> counts_;
};

void install()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0)
        return;
    auto* counter = new Counter;
    counter->moveToThread(QCoreApplication::instance()->thread());
    QCoreApplication::instance()->installEventFilter(counter);
    auto* notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, counter);
    QObject::connect(notifier, &QSocketNotifier::activated, counter, [counter] { counter->handle(); });
    std::signal(SIGUSR1, onSignal);
    std::signal(SIGUSR2, onSignal);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
