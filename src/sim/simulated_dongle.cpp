/*
 * Plays the dongle's side of a text command protocol. write() strips and parses a command,
 * handle() applies the ignore list, firmware and PIN checks, reply() runs it and builds the
 * answer, and send() applies the configured faults before the bytes go out on a later turn of the
 * main queue. Output changes go through changeOutput(), which books energy at the old voltage and
 * current first and reports afterwards. link_ rises when a link opens and when it closes, so
 * replies from an earlier link are dropped, and alive_ tells delayed work that the object is gone.
 */
#include "sim/simulated_dongle.h"

#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace voltaro {

namespace {

// Watts the 5 V path offers (5 V at 3 A).
constexpr double kBasicPathWatts = 15.0;
// Longest window the dongle's timers take, in seconds (a 16-bit counter).
constexpr int kMaxTimerSeconds = 65535;
// A factory reset restarts the dongle, which drops the link shortly after the reply.
constexpr double kResetRestartDelay = 1.0;
// One notification frame of the default link, which NUL padding fills.
constexpr qsizetype kReplyFrameBytes = 20;

const QString kErr = QStringLiteral("ERR");

// Decimal digits only, no sign, no blanks; fits an int.
std::optional<int> digits(const QString& text)
{
    // Nine digits at most, since 999999999 fits a 32-bit int and a tenth digit might not; toInt()
    // below cannot fail then.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toInt();
}

// A non-negative finite decimal read in the C locale, the whole text consumed.
std::optional<double> decimal(const QString& text)
{
    // Both cases would slip through below: strtod skips leading blanks, and for an empty text its
    // end pointer equals the end of the bytes, giving 0.
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    char* end = nullptr;
    const double value = std::strtod(bytes.constData(), &end);
    // The end check turns down trailing text such as "60W", and isfinite() the words strtod reads
    // as infinity or NaN. A form like "1e2" passes as 100.
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QString okReply(const QString& name, const QString& payload)
{
    return QStringLiteral("OK+") + name + QLatin1Char(':') + payload;
}

bool isValidName(const QString& name)
{
    if (name.isEmpty() || name.size() > 12)
        return false;
    return std::all_of(name.begin(), name.end(),
        [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('?'); });
}

SimulatedDongle::Settings factorySettings(const SimulatedDongle::Config& config)
{
    SimulatedDongle::Settings settings;
    settings.name = config.name;
    return settings;
}

} // namespace

SimulatedDongle::SimulatedDongle()
    : SimulatedDongle(Config {})
{
}

SimulatedDongle::SimulatedDongle(Config config)
    : config_(std::move(config))
    , settings_(factorySettings(config_))
    , energySince_(Clock::uptime())
    , alive_(std::make_shared<bool>(true))
{
}

SimulatedDongle::~SimulatedDongle()
{
    // The pending drop holds a bare this and has no alive_ check, so it must be cancelled here.
    // Replies already queued check alive_ themselves.
    cancelTimer();
    pendingDrop_.cancel();
}

bool SimulatedDongle::connect()
{
    if (faults_.refuseConnection)
        return false;
    if (connected_)
        return true;
    connected_ = true;
    ++link_;
    unlocked_ = false;
    if (config_.confirmsConnection)
        send(QStringLiteral("OK+CONN"));
    return true;
}

void SimulatedDongle::disconnect()
{
    if (!connected_)
        return;
    connected_ = false;
    ++link_; // replies still on their way belong to the old link and are dropped
    unlocked_ = false;
}

void SimulatedDongle::dropLink()
{
    if (!connected_)
        return;
    disconnect();
    if (onLinkDropped)
        onLinkDropped();
}

void SimulatedDongle::write(const QByteArray& bytes)
{
    if (!connected_)
        return;
    // Writers may pad a command with NUL bytes to a fixed frame.
    QByteArray raw = bytes;
    // Trailing blanks and line ends go too, so "AT+PWMT2" followed by CR LF and NULs splits into
    // the name PWMT and the argument 2.
    while (!raw.isEmpty() && (raw.back() == '\0' || raw.back() == '\r' || raw.back() == '\n' || raw.back() == ' '))
        raw.chop(1);
    const QString text = QString::fromUtf8(raw);
    if (!text.startsWith(QLatin1String("AT+")) || text.size() < 7)
        return;
    Command command {text.mid(3, 4), text.mid(7)};
    const bool wellFormed = std::all_of(command.name.begin(), command.name.end(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
    if (!wellFormed)
        return;
    // The PIN is masked before the command is stored or reported. This happens ahead of handle(),
    // so commands that then go unanswered are recorded as well.
    lastCommand_ = command.name == QLatin1String("PINC") ? QStringLiteral("AT+PINC****") : text;
    if (onCommand)
        onCommand(lastCommand_);
    handle(command);
}

void SimulatedDongle::handle(const Command& command)
{
    // Silence comes before the PIN check: an unknown or ignored command gets no reply even on a
    // locked link.
    if (faults_.ignoredCommands.contains(command.name) || !knowsCommand(command.name))
        return;
    if (!config_.pin.isEmpty() && !unlocked_ && command.name != QLatin1String("PINC")) {
        send(QStringLiteral("ERR+PINC"));
        return;
    }
    const QString text = reply(command);
    if (!text.isEmpty())
        send(text);
}

bool SimulatedDongle::knowsCommand(const QString& name) const
{
    static const QSet<QString> known = {
        QStringLiteral("PIO2"),
        QStringLiteral("FET2"),
        QStringLiteral("PIO3"),
        QStringLiteral("PDMO"),
        QStringLiteral("HALF"),
        QStringLiteral("VOLT"),
        QStringLiteral("TMON"),
        QStringLiteral("TMOF"),
        QStringLiteral("PWMT"),
        QStringLiteral("STAT"),
        QStringLiteral("CAPA"),
        QStringLiteral("ISPD"),
        QStringLiteral("SERI"),
        QStringLiteral("FWVR"),
        QStringLiteral("HWVR"),
        QStringLiteral("MAXV"),
        QStringLiteral("PDLK"),
        QStringLiteral("OADI"),
        QStringLiteral("POWE"),
        QStringLiteral("PINC"),
        QStringLiteral("AUTO"),
        QStringLiteral("AAUT"),
        QStringLiteral("HLEN"),
        QStringLiteral("PLEN"),
        QStringLiteral("HWSM"),
        QStringLiteral("LPWR"),
        QStringLiteral("RETR"),
        QStringLiteral("INJP"),
        QStringLiteral("PWGA"),
        QStringLiteral("NAME"),
        QStringLiteral("RESE"),
        QStringLiteral("STLH"),
        QStringLiteral("LDLN"),
        QStringLiteral("PBEF"),
        QStringLiteral("PAFT"),
        QStringLiteral("DFU1"),
    };
    if (!known.contains(name))
        return false;
    // Older firmware does not know the newer commands and stays silent.
    if (name == QLatin1String("LDLN"))
        return config_.firmwareVersion >= 31;
    if (name == QLatin1String("PDLK"))
        return config_.firmwareVersion >= 35;
    // The dongle's own timers came with firmware 15.
    if (name == QLatin1String("TMON") || name == QLatin1String("TMOF") || name == QLatin1String("PWMT"))
        return config_.firmwareVersion >= 15;
    return true;
}

QString SimulatedDongle::reply(const Command& command)
{
    const QString& name = command.name;
    const QString& arg = command.argument;
    const bool query = arg == QLatin1String("?");
    const bool hasPowerDelivery = (config_.capabilities & 0x10) != 0;

    // The status query first: it comes every few seconds, the others now and then.
    if (name == QLatin1String("STAT")) {
        accumulateEnergy();
        QString text = QStringLiteral("OK+STAT:");
        if (config_.telemetry == TelemetryForm::powerOnly) {
            appendFixedDecimals(text, amps_ * outputVolts(), 2);
        } else {
            appendFixedDecimals(text, amps_, 2);
            text += QLatin1Char('/');
            appendFixedDecimals(text, outputVolts(), 2);
        }
        return text;
    }
    if (name == QLatin1String("PIO2"))
        return outputReply(arg);
    if (name == QLatin1String("FET2")) {
        if (arg == QLatin1String("0") || arg == QLatin1String("1"))
            changeOutput([&] { fet2_ = arg == QLatin1String("1"); });
        else if (!query)
            return okReply(name, kErr);
        return okReply(name, flag(fet2_));
    }
    if (name == QLatin1String("PDMO")) {
        if (query)
            return okReply(name, QString::number(pdLevel_));
        const auto level = digits(arg);
        if (!hasPowerDelivery || !level || (*level != 1 && *level != 2))
            return okReply(name, kErr);
        changeOutput([&] { pdLevel_ = *level; });
        return okReply(name, QString::number(pdLevel_));
    }
    if (name == QLatin1String("HALF")) {
        if (!hasPowerDelivery && !query)
            return okReply(name, kErr);
        // switchReply() writes straight into the field it is given. It gets a copy, so that half_
        // itself changes inside changeOutput(), which must see the old state first. After a query
        // or an error the copy is unchanged and no output change is reported.
        bool half = half_;
        const QString text = switchReply(name, arg, half);
        changeOutput([&] { half_ = half; });
        return text;
    }
    if (name == QLatin1String("VOLT")) {
        if (arg == QLatin1String("5") || arg == QLatin1String("0"))
            changeOutput([&] { voltHold_ = arg == QLatin1String("5"); });
        else if (!query)
            return okReply(name, kErr);
        return okReply(name, voltHold_ ? QStringLiteral("5") : QStringLiteral("0"));
    }
    if (name == QLatin1String("TMON") || name == QLatin1String("TMOF") || name == QLatin1String("PWMT"))
        return timerReply(command);
    if (name == QLatin1String("CAPA"))
        return okReply(name, QString::number(config_.capabilities));
    if (name == QLatin1String("ISPD"))
        return okReply(name, flag(config_.pdSupply));
    if (name == QLatin1String("SERI"))
        return okReply(name, config_.serial);
    if (name == QLatin1String("FWVR"))
        return okReply(name, QString::number(config_.firmwareVersion));
    if (name == QLatin1String("HWVR"))
        return okReply(name, config_.hardwareRevision);
    if (name == QLatin1String("MAXV"))
        return okReply(name, config_.maxPdVoltage);
    if (name == QLatin1String("PDLK"))
        return okReply(name, QString::number(chargerStuck_));
    if (name == QLatin1String("OADI")) {
        // The running image's OAD version carries the firmware version above its lowest bit.
        const int oadVersion = ((config_.firmwareVersion << 1) | 1) & 0xFFFF;
        return okReply(name, formatC("1,B,%04X,4A00,VTR%c", oadVersion, config_.productLetter));
    }
    if (name == QLatin1String("DFU1")) {
        // Without a handler the answer is 0. With one, the callback waits 0.05 s longer than the
        // reply: a reply delay of 0.2 s puts it at 0.25 s. The handler is tested again then, since
        // it may have been removed meanwhile.
        if (!onUpdateModeRequested)
            return QStringLiteral("OK+DFU:0");
        // The restart follows the reply, which goes out on a later turn.
        MainQueue::after(std::max(0.05, faults_.replyDelay + 0.05), [alive = std::weak_ptr<bool>(alive_), this] {
            if (alive.lock() && onUpdateModeRequested)
                onUpdateModeRequested();
        });
        return QStringLiteral("OK+DFU:1");
    }
    if (name == QLatin1String("PINC")) {
        // Without a PIN the reply carries no payload. A wrong PIN is answered with BYE but neither
        // closes the link nor locks one that is already unlocked.
        if (config_.pin.isEmpty())
            return QStringLiteral("OK+PINC");
        if (arg != config_.pin)
            return okReply(name, QStringLiteral("BYE"));
        unlocked_ = true;
        return okReply(name, QStringLiteral("1"));
    }
    if (name == QLatin1String("NAME")) {
        if (!query) {
            if (!isValidName(arg))
                return okReply(name, kErr);
            settings_.name = arg;
        }
        return okReply(name, settings_.name);
    }
    if (name == QLatin1String("RESE")) {
        if (!arg.isEmpty())
            return okReply(name, kErr);
        factoryReset();
        return okReply(name, QStringLiteral("1"));
    }
    if (name == QLatin1String("PWGA")) {
        // Booking first moves energySince_ to now; zeroing alone would let the time since the last
        // booking count again.
        if (arg == QLatin1String("0")) {
            accumulateEnergy();
            wattHours_ = 0;
        } else if (!query) {
            return okReply(name, kErr);
        }
        return okReply(name, formatC("%.6f", wattHours()));
    }
    if (name == QLatin1String("AUTO"))
        return switchReply(name, arg, settings_.limiterActive);
    if (name == QLatin1String("AAUT"))
        return switchReply(name, arg, settings_.carHostPassthrough);
    if (name == QLatin1String("HLEN"))
        return switchReply(name, arg, settings_.limiterEnabled);
    if (name == QLatin1String("PLEN"))
        return switchReply(name, arg, settings_.limiterBasicPath);
    if (name == QLatin1String("STLH"))
        return switchReply(name, arg, settings_.completeDarkMode);
    if (name == QLatin1String("PBEF"))
        return switchReply(name, arg, settings_.persistentBefore);
    if (name == QLatin1String("PAFT"))
        return switchReply(name, arg, settings_.persistentAfter);
    if (name == QLatin1String("PIO3"))
        return switchReply(name, arg, settings_.pio3);
    return limiterReply(command);
}

// The hardware limiter's numeric settings, the radio power and the charge deadline.
QString SimulatedDongle::limiterReply(const Command& command)
{
    const QString& name = command.name;
    const QString& arg = command.argument;
    const bool query = arg == QLatin1String("?");

    if (name == QLatin1String("HWSM")) {
        if (!query) {
            // 0 is accepted beside the range of 5 to 50, so 4 and 51 are errors and leave the old
            // value standing.
            const auto percent = digits(arg);
            if (!percent || (*percent != 0 && (*percent < 5 || *percent > 50)))
                return okReply(name, kErr);
            settings_.smartLimiterPercent = *percent;
        }
        return okReply(name, QString::number(settings_.smartLimiterPercent));
    }
    // Both are kept in full and rounded only in the reply: 60.1234 is stored as sent and answered
    // as 60.12.
    if (name == QLatin1String("LPWR") || name == QLatin1String("INJP")) {
        double& field = name == QLatin1String("LPWR") ? settings_.limiterCutoffWatts : settings_.injectionWattHours;
        if (!query) {
            const auto value = decimal(arg);
            if (!value)
                return okReply(name, kErr);
            field = *value;
        }
        return okReply(name, formatC("%.2f", field));
    }
    if (name == QLatin1String("RETR")) {
        if (!query) {
            const auto minutes = digits(arg);
            if (!minutes || *minutes < 1 || *minutes > 2000)
                return okReply(name, kErr);
            settings_.redeliveryMinutes = *minutes;
        }
        return okReply(name, QString::number(settings_.redeliveryMinutes));
    }
    if (name == QLatin1String("POWE")) {
        if (!query) {
            const auto level = digits(arg);
            if (!level || *level > 3)
                return okReply(name, kErr);
            settings_.transmitPower = *level;
        }
        return okReply(name, QString::number(settings_.transmitPower));
    }
    if (name == QLatin1String("LDLN")) {
        // "0" clears the deadline; otherwise level, target and seconds as 3 + 3 + 5 digits.
        if (!query) {
            // The eleven digits are tested in two pieces because digits() takes nine at most.
            // 00208003600 splits into 002080036 and 00 for the test and stands for level 2, target
            // 80 and 3600 seconds. Only the form is checked; the text is stored as it came.
            if (arg != QLatin1String("0") && (arg.size() != 11 || !digits(arg.left(9)) || !digits(arg.mid(9))))
                return okReply(name, kErr);
            settings_.chargeDeadline = arg;
        }
        return okReply(name, settings_.chargeDeadline);
    }
    return {};
}

QString SimulatedDongle::switchReply(const QString& name, const QString& argument, bool& field)
{
    if (argument == QLatin1String("0") || argument == QLatin1String("1"))
        field = argument == QLatin1String("1");
    else if (argument != QLatin1String("?"))
        return okReply(name, kErr);
    return okReply(name, flag(field));
}

QString SimulatedDongle::outputReply(const QString& argument)
{
    // Depending on the configuration, a switch command ends a running timer; otherwise the timer
    // keeps running and will still switch the output when it is due. A query never ends it.
    if (config_.outputCommandEndsTimer && (argument == QLatin1String("0") || argument == QLatin1String("1")))
        cancelTimer();
    if (argument == QLatin1String("1")) {
        changeOutput([&] {
            pio2_ = true;
            fet2_ = true; // switching on closes both switches
        });
    } else if (argument == QLatin1String("0")) {
        changeOutput([&] { pio2_ = false; });
    } else if (argument != QLatin1String("?")) {
        return okReply(QStringLiteral("PIO2"), kErr);
    }
    return okReply(QStringLiteral("PIO2"), flag(outputOn()));
}

QString SimulatedDongle::timerReply(const Command& command)
{
    const QString& name = command.name;
    const QString& arg = command.argument;
    const bool query = arg == QLatin1String("?");

    if (name == QLatin1String("TMON") || name == QLatin1String("TMOF")) {
        int& seconds = name == QLatin1String("TMON") ? onSeconds_ : offSeconds_;
        if (!query) {
            const auto value = digits(arg);
            if (!value || *value <= 0)
                return okReply(name, kErr);
            // Longer times are cut, not refused: 70000 is stored and answered as 65535. Zero is an
            // error here, so a stored time goes back to 0 through a factory reset. The phase a
            // running timer is in keeps its length.
            seconds = std::min(*value, kMaxTimerSeconds);
        }
        return okReply(name, QString::number(seconds));
    }
    // PWMT: 1 arms the on-timer, 2 the off-timer, 0 clears; a timer without its seconds stays unarmed.
    if (!query) {
        const auto mode = digits(arg);
        if (!mode || *mode > 2)
            return okReply(name, kErr);
        // A timer asked for without its seconds also cancels the one that is running, and the
        // reply is then 0.
        if (*mode == 0 || (*mode == 1 && onSeconds_ <= 0) || (*mode == 2 && offSeconds_ <= 0)) {
            cancelTimer();
            // Cleared on purpose: what the dongle holds is the application's choice again.
            timerWipedByReset_ = timerWipedByReset_ && *mode != 0;
        } else
            armTimer(*mode);
    }
    return okReply(name, QString::number(timerMode_));
}

void SimulatedDongle::armTimer(int mode)
{
    // cancelTimer() sets timerMode_ to 0, so the new mode must be written after it.
    cancelTimer();
    timerWipedByReset_ = false;
    timerMode_ = mode;
    // Keeps the commands that would arm this same timer again, such as "AT+TMOF600 AT+TMON300
    // AT+PWMT2" for 600 s off and 300 s on. cancelTimer() does not clear it.
    armedTimer_ = mode == 1
        ? QStringLiteral("AT+TMON%1 AT+PWMT1").arg(onSeconds_)
        : (onSeconds_ > 0 ? QStringLiteral("AT+TMOF%1 AT+TMON%2 AT+PWMT2").arg(offSeconds_).arg(onSeconds_)
                          : QStringLiteral("AT+TMOF%1 AT+PWMT2").arg(offSeconds_));
    if (mode == 1) {
        // The on-timer: on now, off when it runs out.
        changeOutput([&] {
            pio2_ = true;
            fet2_ = true;
        });
        runTimer(onSeconds_, false);
        return;
    }
    // The off-timer: off now, on when it runs out, and then, with on-seconds set, on for that long.
    changeOutput([&] { pio2_ = false; });
    std::weak_ptr<bool> alive = alive_;
    // With 600 s off and 300 s on, the mode stays 2 for all 900 s and runTimer() then sets it to
    // 0. onSeconds_ is read when the off time is over, so a TMON sent meanwhile changes the length
    // of the second phase.
    timer_ = Timer::scheduled(offSeconds_, false, [this, alive] {
        if (!alive.lock())
            return;
        timer_.reset();
        changeOutput([&] {
            pio2_ = true;
            fet2_ = true;
        });
        if (onSeconds_ > 0)
            runTimer(onSeconds_, false);
        else
            timerMode_ = 0;
    });
}

// Runs the last phase of a timer. The mode is cleared before the output changes, so
// onOutputChanged finds the timer finished.
void SimulatedDongle::runTimer(int seconds, bool outputAtEnd)
{
    std::weak_ptr<bool> alive = alive_;
    timer_ = Timer::scheduled(seconds, false, [this, alive, outputAtEnd] {
        if (!alive.lock())
            return;
        timer_.reset();
        timerMode_ = 0;
        changeOutput([&] {
            pio2_ = outputAtEnd;
            if (outputAtEnd)
                fet2_ = true;
        });
    });
}

// Leaves the output as it is and keeps the on and off seconds, so PWMT alone can arm the timer
// again.
void SimulatedDongle::cancelTimer()
{
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    timerMode_ = 0;
}

void SimulatedDongle::changeOutput(const std::function<void()>& change)
{
    // The time up to now has to be booked before the change. Half an hour at 2 A and 20 V is 20
    // Wh; booked after a switch to 5 V it would come out as 5 Wh.
    accumulateEnergy();
    const bool onBefore = outputOn();
    const double voltsBefore = outputVolts();
    const double wattsBefore = availableWatts();
    change();
    // No current flows without voltage. The callback comes last and only when the state, the
    // voltage or the available power differs, so setting the same value again does not raise it.
    if (outputVolts() == 0)
        amps_ = 0;
    if ((onBefore != outputOn() || voltsBefore != outputVolts() || wattsBefore != availableWatts()) && onOutputChanged)
        onOutputChanged();
}

double SimulatedDongle::outputVolts() const
{
    if (!outputOn())
        return 0;
    // The contract voltage needs three things at once: a PD supply, level 2 and no 5 V hold.
    if (voltHold_ || pdLevel_ != 2 || !config_.pdSupply)
        return 5.0;
    return config_.contractVolts;
}

double SimulatedDongle::availableWatts() const
{
    if (!outputOn())
        return 0;
    // A contract of 5 V lands on this branch too. Halving applies only above 5 V: a 65 W contract
    // offers 15 W here, and above 5 V it offers 65 W or, halved, 32.5 W.
    if (outputVolts() <= 5.0)
        return config_.pdSupply ? std::min(kBasicPathWatts, config_.contractWatts) : kBasicPathWatts;
    return half_ ? config_.contractWatts / 2 : config_.contractWatts;
}

void SimulatedDongle::setSupply(bool pdSupply, double contractVolts, double contractWatts)
{
    changeOutput([&] {
        config_.pdSupply = pdSupply;
        config_.contractVolts = contractVolts;
        config_.contractWatts = contractWatts;
    });
}

void SimulatedDongle::setOutputCurrent(double amps)
{
    // The old current is booked before it is replaced. Negative, infinite and NaN values become 0,
    // and so does any current while the output is off.
    accumulateEnergy();
    amps_ = outputVolts() > 0 && std::isfinite(amps) ? std::max(0.0, amps) : 0;
}

void SimulatedDongle::accumulateEnergy()
{
    const double now = Clock::uptime();
    // Watts times seconds over 3600 gives watt-hours: 2 A at 20 V for 90 s add 1 Wh. A clock that
    // went backwards adds nothing.
    wattHours_ += amps_ * outputVolts() * std::max(0.0, now - energySince_) / 3600.0;
    energySince_ = now;
}

double SimulatedDongle::wattHours() const
{
    // Adds the time not yet booked without booking it, so reading changes no state and the value
    // is current between bookings.
    return wattHours_ + amps_ * outputVolts() * std::max(0.0, Clock::uptime() - energySince_) / 3600.0;
}

void SimulatedDongle::factoryReset()
{
    settings_ = factorySettings(config_);
    // The timer is cancelled before its seconds and the output are reset, so it cannot switch the
    // output later. The flag below is set whether or not one was running.
    cancelTimer();
    onSeconds_ = 0;
    offSeconds_ = 0;
    timerWipedByReset_ = true;
    changeOutput([&] {
        pio2_ = true;
        fet2_ = true;
        pdLevel_ = 2;
        half_ = false;
        voltHold_ = false;
    });
    accumulateEnergy();
    wattHours_ = 0;
    // A second reset starts the wait afresh. The drop is not tied to a link number, so it ends
    // whichever link is up by then.
    pendingDrop_.cancel();
    pendingDrop_ = MainQueue::after(kResetRestartDelay, [this] { dropLink(); });
}

void SimulatedDongle::send(const QString& text)
{
    // The faults apply in a fixed order, and each counter pays for one reply. A lost reply returns
    // at once and uses up none of the others; garbling wins over truncation.
    if (faults_.loseReplies > 0) {
        --faults_.loseReplies;
        return;
    }
    QByteArray bytes = text.toUtf8();
    if (faults_.garbleReplies > 0) {
        --faults_.garbleReplies;
        // Invalid UTF-8, a NUL and line noise: nothing a reader can take for a reply.
        bytes = QByteArray("\xC3\x28\x00\xFF~#K+", 8);
    } else if (faults_.truncateReplies > 0) {
        --faults_.truncateReplies;
        // Cuts to half, rounded down, but leaves at least one byte: the nine bytes of OK+PIO2:1
        // become OK+P.
        bytes.truncate(std::max<qsizetype>(1, bytes.size() / 2));
    }
    switch (faults_.padding) {
    case ReplyPadding::none:
        break;
    case ReplyPadding::lineEnd:
        bytes.append("\r\n");
        break;
    case ReplyPadding::nulFrame:
        bytes.append(QByteArray(std::max<qsizetype>(1, kReplyFrameBytes - bytes.size()), '\0'));
        break;
    }
    const int copies = faults_.duplicateReplies > 0 ? 2 : 1;
    if (copies == 2)
        --faults_.duplicateReplies;
    // Swaps a reply with the one after it: the first is held until the second went out.
    if (heldReplies_.isEmpty() && faults_.reorderReplies > 0) {
        // Only one reply is held at a time, with its copies and its link number. While it waits,
        // the next reply goes straight through and releases it, even if more swaps are due.
        --faults_.reorderReplies;
        for (int i = 0; i < copies; ++i)
            heldReplies_.append({bytes, link_});
        return;
    }
    for (int i = 0; i < copies; ++i)
        schedule(bytes);
    // exchange() empties the list before the loop, so a held reply is either sent now or
    // discarded, never kept.
    for (const auto& [held, link] : std::exchange(heldReplies_, {})) {
        if (link == link_) // never on a later link
            schedule(held);
    }
}

void SimulatedDongle::schedule(const QByteArray& bytes)
{
    // The link number is taken now and compared on delivery. Even without a delay the reply is
    // queued, so onNotify does not run inside the write() that caused it.
    const std::uint64_t link = link_;
    std::weak_ptr<bool> alive = alive_;
    auto deliverLater = [this, alive, bytes, link] {
        if (alive.lock())
            deliver(bytes, link);
    };
    if (faults_.replyDelay > 0)
        MainQueue::after(faults_.replyDelay, std::move(deliverLater));
    else
        MainQueue::post(std::move(deliverLater));
}

void SimulatedDongle::deliver(const QByteArray& bytes, std::uint64_t link)
{
    // A disconnect followed by a new connect raises link_ by two, so a reply from before no longer
    // matches although connected_ is true again.
    if (!connected_ || link != link_)
        return;
    if (onNotify)
        onNotify(bytes);
}

} // namespace voltaro
