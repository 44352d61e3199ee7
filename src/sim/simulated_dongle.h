#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/runtime/timer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace voltaro {

// A stand-in for the charge-limiter dongle: it takes the bytes written to its one characteristic
// ("AT+..." commands) and answers with "OK+..." notifications in the payload forms the application
// reads. It models what the application can observe: the output switch, the USB-PD level and the
// 5 V hold, its own on/off timers (which really switch the output when they run out), telemetry, its
// identity and the hardware limiter settings, and it can misbehave on request.
//
// The power chain is adapter -> dongle -> host. The dongle only knows what its supply offers and what
// the host draws (SimulatedHost tells it through setOutputCurrent()); it keeps its radio up when the
// host's cable is pulled.
//
// Rules the application does not fix, chosen here: commands the firmware version does not know
// (the timers' TMON, TMOF and PWMT before 15, LDLN before 31, PDLK before 35) and unknown names get
// no reply; a bad argument gets the reply
// with the payload "ERR"; a PIN-protected dongle answers "ERR+PINC" to everything but "AT+PINC"
// until the right PIN came on the current link; "AT+PIO21" closes both output switches; the timers
// run on whatever the link does, and only "AT+PWMT0" or a new timer stops a running one (or, with
// `outputCommandEndsTimer`, any "AT+PIO20" / "AT+PIO21" as well: the command set leaves open which
// a real dongle does, so the application must hold its plan under both); the off-timer
// ("AT+PWMT2") switches the output on when it runs out and keeps it on for the on-seconds ("AT+TMON")
// when they are set, then off.
//
// Replies are never delivered inside write(): they go out on a later turn of the main queue (or after
// the configured delay), and only while the link that carried the command is still up.
class SimulatedDongle {
public:
    enum class TelemetryForm {
        currentAndVoltage, // "OK+STAT:<A>/<V>"
        powerOnly, // "OK+STAT:<W>"
    };

    struct Config {
        QString model = QStringLiteral("ffd6"); // short service id: "ffd6" or "ffaa"
        int firmwareVersion = 35;
        std::int64_t capabilities = 0x205016; // PD, manual switch, dark mode/sensor, limiter, injection, deadline
        QString name = QStringLiteral("Voltaro");
        QString pin; // empty: the dongle is not protected
        QString serial = QStringLiteral("VT2600000042");
        QString hardwareRevision = QStringLiteral("3.00");
        QString maxPdVoltage = QStringLiteral("20");
        TelemetryForm telemetry = TelemetryForm::currentAndVoltage;
        bool confirmsConnection = true; // "OK+CONN" when a link opens
        // The supply that feeds the dongle.
        bool pdSupply = true;
        double contractVolts = 20.0;
        double contractWatts = 65.0;
        char productLetter = 'P'; // the user id of the running image is "VTR" + this letter
        bool outputCommandEndsTimer = false; // "AT+PIO20" / "AT+PIO21" stop a running timer
    };

    // What a reply is padded with.
    enum class ReplyPadding {
        none,
        lineEnd, // CR LF
        nulFrame, // NUL bytes up to a 20-byte frame, at least one
    };

    // Misbehaviour on request. Counters are used up one reply at a time.
    struct Faults {
        bool refuseConnection = false;
        double replyDelay = 0; // seconds between a command and its reply
        int loseReplies = 0; // the command acts, its reply never arrives
        int garbleReplies = 0; // the reply is replaced by bytes that are no reply at all
        int truncateReplies = 0; // the reply is cut short
        int duplicateReplies = 0; // the reply arrives twice in a row
        int reorderReplies = 0; // the reply is held back and arrives right after the next one
        ReplyPadding padding = ReplyPadding::none; // applies to every reply while set
        QSet<QString> ignoredCommands; // names (such as "PIO2") neither acted on nor answered
    };

    // Hardware limiter and persistent settings that survive a link but not a factory reset.
    struct Settings {
        QString name;
        bool limiterActive = false; // AUTO
        bool carHostPassthrough = false; // AAUT
        bool limiterEnabled = true; // HLEN
        bool limiterBasicPath = true; // PLEN
        int smartLimiterPercent = 0; // HWSM, 0 = off
        double limiterCutoffWatts = 7.71; // LPWR
        int redeliveryMinutes = 60; // RETR
        double injectionWattHours = 0; // INJP
        bool completeDarkMode = false; // STLH
        bool persistentBefore = false; // PBEF
        bool persistentAfter = false; // PAFT
        int transmitPower = 0; // POWE
        QString chargeDeadline = QStringLiteral("0"); // LDLN argument last taken
        bool pio3 = false;
    };

    SimulatedDongle();
    explicit SimulatedDongle(Config config);
    ~SimulatedDongle();
    SimulatedDongle(const SimulatedDongle&) = delete;
    SimulatedDongle& operator=(const SimulatedDongle&) = delete;

    // Replies and unsolicited texts, as the bytes of one notification.
    std::function<void(const QByteArray&)> onNotify;
    // The dongle dropped the link itself (dropLink(), a factory reset).
    std::function<void()> onLinkDropped;
    // The output, its voltage or the power on offer changed (a command or a timer did it).
    std::function<void()> onOutputChanged;
    // Every well-formed command that arrived on a link (a PIN shows as "AT+PINC****").
    std::function<void(const QString&)> onCommand;
    // "AT+DFU1" asks the dongle to restart into its update mode. Without a handler it refuses
    // ("OK+DFU:0"); with one it answers "OK+DFU:1" and the handler runs after the reply went out.
    std::function<void()> onUpdateModeRequested;

    // Link. connect() is false when the dongle refuses; a new link needs the PIN again.
    bool connect();
    void disconnect(); // the central closed the link
    void dropLink(); // the dongle lets go; onLinkDropped follows at once
    bool isConnected() const { return connected_; }

    // One write to the characteristic. Trailing NUL padding and line ends are ignored.
    void write(const QByteArray& bytes);

    const Config& config() const { return config_; }
    Faults& faults() { return faults_; }
    const Settings& settings() const { return settings_; }

    // Output as the host sees it.
    bool outputOn() const { return pio2_ && fet2_; }
    int pdLevel() const { return pdLevel_; }
    bool halfPower() const { return half_; }
    bool fiveVoltHold() const { return voltHold_; }
    int timerMode() const { return timerMode_; }
    // The running timer as the commands that would arm it ("AT+TMOF9000 AT+TMON200 AT+PWMT2"), with
    // the seconds it was armed with; empty when none runs.
    QString runningTimer() const { return timerMode_ ? armedTimer_ : QString(); }
    // A factory reset wiped the timer's seconds and no timer was armed since.
    bool timerWipedByReset() const { return timerWipedByReset_; }
    double outputVolts() const;
    double availableWatts() const;

    // The supply behind the dongle; changing it takes effect at once.
    void setSupply(bool pdSupply, double contractVolts, double contractWatts);
    // The current the host draws now; the dongle counts the energy it passes from here on.
    void setOutputCurrent(double amps);
    double outputCurrent() const { return amps_; }
    double wattHours() const;
    // The dongle's own charger-stuck verdict: 0 none, 1 stuck after working, 2 never worked.
    void setChargerStuckVerdict(int verdict) { chargerStuck_ = verdict; }

    // The reset button: factory settings, output back on, then a restart that drops the link.
    void pressResetButton() { factoryReset(); }
    // A new application image was installed (the dongle restarts into it on its next link).
    void installFirmware(int firmwareVersion) { config_.firmwareVersion = firmwareVersion; }

    // The last well-formed command received (a PIN shown as "AT+PINC****").
    QString lastCommand() const { return lastCommand_; }

private:
    struct Command {
        QString name;
        QString argument;
    };

    void handle(const Command& command);
    QString reply(const Command& command);
    QString switchReply(const QString& name, const QString& argument, bool& field);
    QString outputReply(const QString& argument);
    QString timerReply(const Command& command);
    QString limiterReply(const Command& command);
    void send(const QString& text);
    void schedule(const QByteArray& bytes);
    void deliver(const QByteArray& bytes, std::uint64_t link);
    // Runs `change` and tells the host when the output, its voltage or the power on offer moved.
    void changeOutput(const std::function<void()>& change);
    void armTimer(int mode);
    // Ends the running timer after `seconds`, with the output then on or off.
    void runTimer(int seconds, bool outputAtEnd);
    void cancelTimer();
    void accumulateEnergy();
    void factoryReset();
    bool knowsCommand(const QString& name) const;

    Config config_;
    Faults faults_;
    Settings settings_;

    bool connected_ = false;
    std::uint64_t link_ = 0; // changes with every link, so late replies of an old one are dropped
    bool unlocked_ = false;

    bool pio2_ = true;
    bool fet2_ = true;
    int pdLevel_ = 2;
    bool half_ = false;
    bool voltHold_ = false;
    int onSeconds_ = 0; // TMON
    int offSeconds_ = 0; // TMOF
    int timerMode_ = 0; // PWMT
    QString armedTimer_;
    bool timerWipedByReset_ = false;
    std::shared_ptr<Timer> timer_;
    int chargerStuck_ = 0;

    double amps_ = 0;
    double wattHours_ = 0;
    double energySince_ = 0; // uptime from which amps_ has flowed

    QString lastCommand_;
    QList<QPair<QByteArray, std::uint64_t>> heldReplies_; // one reply (twice if duplicated) held back, with its link
    WorkItem pendingDrop_;
    std::shared_ptr<bool> alive_;
};

} // namespace voltaro
