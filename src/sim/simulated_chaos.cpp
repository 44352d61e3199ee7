/*
 * Injects random faults into one simulated dongle and its laptop, each for a limited time. A chain
 * of timers draws the wait, picks a kind that is not running yet, marks it active, begins it and
 * arms the timer that ends it. Different kinds may overlap, so the radio and the load are worked
 * out afresh from all active faults whenever one of them changes. For that to work, the active
 * flag has to change before the fault is applied or undone.
 */
#include "sim/simulated_chaos.h"

#include "platform/bluetooth/simulated_peripheral.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_field.h"
#include "sim/simulated_host.h"
#include "sim/simulated_sleep_wake.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace voltaro {

namespace {

// How long each kind lasts, drawn between these bounds (seconds). Refused connections and
// unplugging run for hours at times, as they do in the field.
struct Span {
    double shortest;
    double longest;
};

Span spanOf(SimulatedChaos::Kind kind)
{
    using K = SimulatedChaos::Kind;
    switch (kind) {
    case K::linkDrop:
        return {5, 20 * 60};
    case K::refusedConnection:
        return {30, 3 * 3600};
    case K::lostReplies:
    case K::garbledReplies:
    case K::truncatedReplies:
        return {10, 20 * 60};
    case K::delayedReplies:
        return {30, 30 * 60};
    case K::ignoredCommands:
        return {60, 40 * 60};
    case K::unplugged:
        return {60, 3 * 3600};
    case K::sleep:
        return {5 * 60, 3 * 3600};
    case K::loadChange:
        return {5 * 60, 2 * 3600};
    case K::factoryReset:
        return {3, 3}; // the restart, after which the dongle is as new
    }
    return {60, 60};
}

// Rounds before it chooses the unit, so 59.6 gives 1m00s and not 60s. From an hour on the seconds
// are dropped: 3725 gives 1h02m.
QString duration(double seconds)
{
    const auto total = static_cast<long long>(std::llround(seconds));
    if (total < 60)
        return QStringLiteral("%1s").arg(total);
    if (total < 3600)
        return QStringLiteral("%1m%2s").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1h%2m").arg(total / 3600).arg((total % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// The reply faults take a number, so the largest one keeps them going until end() puts them back
// to 0.
constexpr int kForever = std::numeric_limits<int>::max();
constexpr double kSleepingLoadWatts = 0.5;
constexpr double kFallingAsleepSeconds = 10;
constexpr double kAdvertisingInterval = 1.0; // the dongle's own, as it comes on the air

} // namespace

// The SplitMix64 generator. The state moves on by a fixed odd step, so a seed of zero works as
// well as another, and the unsigned overflow is intended. The same seed gives the same sequence.
std::uint64_t ChaosRandom::next()
{
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double ChaosRandom::uniform()
{
    // The upper 53 bits fit a double exactly, so the result runs from 0 up to, but not including,
    // 1.
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

double ChaosRandom::uniform(double low, double high)
{
    return low + (high - low) * uniform();
}

// Gives equal ratios equal chances: between 60 and 6000 the middle draw is 600, not 3030, so short
// faults stay common beside very long ones. Both bounds must be above zero.
double ChaosRandom::logUniform(double low, double high)
{
    return low * std::exp(std::log(high / low) * uniform());
}

double ChaosRandom::exponential(double mean)
{
    // The draw can be 0 but not 1, so the logarithm stays finite. With a mean of 360, a draw of
    // 0.5 gives about 250 seconds.
    return -mean * std::log1p(-uniform());
}

int ChaosRandom::below(int n)
{
    return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n));
}

QString SimulatedChaos::name(Kind kind)
{
    // The names stand in the order of the Kind values, because index() picks them by position.
    static const char* const names[kKindCount] = {
        "link-drop",
        "refused-connection",
        "lost-replies",
        "garbled-replies",
        "truncated-replies",
        "delayed-replies",
        "ignored-commands",
        "unplugged",
        "sleep",
        "load-change",
        "factory-reset",
    };
    return QString::fromLatin1(names[index(kind)]);
}

SimulatedChaos::SimulatedChaos(SimulatedDongleField& field, QUuid dongle, double faultsPerHour, std::uint64_t seed,
    std::shared_ptr<SimulatedSleepWakeMonitor> sleepWake)
    : field_(field)
    , dongle_(dongle)
    , faultsPerHour_(faultsPerHour)
    , random_(seed)
    , sleepWake_(std::move(sleepWake))
{
    // The normal load is read once, here; it is what applyLoad() returns to when no fault changes
    // it.
    if (SimulatedHost* host = field_.host(dongle_))
        baseLoadWatts_ = host->config().loadWatts;
}

SimulatedChaos::~SimulatedChaos()
{
    // The timers hold a plain pointer to this object, so none may fire after it is gone. Unlike
    // stop(), this does not undo active faults or call onEnd.
    next_.cancel();
    fallingAsleep_.cancel();
    for (auto& ending : endings_)
        ending.cancel();
}

bool SimulatedChaos::anyActive() const
{
    for (bool a : active_) {
        if (a)
            return true;
    }
    return false;
}

void SimulatedChaos::start()
{
    // A second start would run two chains of timers side by side. The rate is a divisor later on,
    // so zero and below are turned away here.
    if (running_ || faultsPerHour_ <= 0)
        return;
    running_ = true;
    scheduleNext();
}

void SimulatedChaos::stop()
{
    running_ = false;
    next_.cancel();
    // Also ends faults that were injected directly, so that none of them outlasts the run.
    for (int i = 0; i < kKindCount; ++i) {
        if (active_[static_cast<std::size_t>(i)])
            end(static_cast<Kind>(i));
    }
}

void SimulatedChaos::scheduleNext()
{
    // At 10 faults an hour the mean wait is 360 seconds. The wait does not depend on how long a
    // fault lasts, which is why faults can overlap.
    const double wait = random_.exponential(3600.0 / faultsPerHour_);
    next_ = MainQueue::after(wait, [this] {
        if (!running_)
            return;
        startRandomFault();
        scheduleNext();
    });
}

void SimulatedChaos::startRandomFault()
{
    // A kind that is already running is not started twice; sleeps need a sleep monitor and a host.
    std::array<Kind, kKindCount> candidates {};
    int count = 0;
    for (int i = 0; i < kKindCount; ++i) {
        const auto kind = static_cast<Kind>(i);
        if (active_[static_cast<std::size_t>(i)])
            continue;
        if (kind == Kind::sleep && !sleepWake_)
            continue;
        // These kinds act on the host when they begin and end, so they are left out when there is
        // none.
        if ((kind == Kind::unplugged || kind == Kind::loadChange || kind == Kind::sleep) && !field_.host(dongle_))
            continue;
        // Candidates are packed at the front of the array, which gives each of them the same
        // chance in the draw below.
        candidates[static_cast<std::size_t>(count++)] = kind;
    }
    if (count == 0)
        return;
    const Kind kind = candidates[static_cast<std::size_t>(random_.below(count))];
    inject(kind, drawDuration(kind));
}

double SimulatedChaos::drawDuration(Kind kind)
{
    const Span span = spanOf(kind);
    return span.shortest == span.longest ? span.shortest : random_.logUniform(span.shortest, span.longest);
}

void SimulatedChaos::inject(Kind kind, double seconds)
{
    const std::size_t i = index(kind);
    // A second request for a running kind is ignored; it does not extend the first.
    if (active_[i])
        return;
    // Set before begin(), because applyRadio() and applyLoad() read the flag.
    active_[i] = true;
    ++started_;
    const QString detail = begin(kind);
    if (onStart)
        onStart(kind,
            QStringLiteral("for %1").arg(duration(seconds))
                + (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail));
    endings_[i] = MainQueue::after(seconds, [this, kind] { end(kind); });
}

// Starts the effect and returns a detail for the log, which may be empty.
QString SimulatedChaos::begin(Kind kind)
{
    SimulatedDongle* dongle = field_.dongle(dongle_);
    SimulatedHost* host = field_.host(dongle_);
    auto& faults = dongle->faults();
    switch (kind) {
    case Kind::linkDrop:
        applyRadio();
        return QStringLiteral("(out of range)");
    case Kind::refusedConnection:
        // Refusing only matters to a link that has to be made again: the dongle restarts.
        applyRadio();
        return {};
    case Kind::lostReplies:
        faults.loseReplies = kForever;
        return {};
    case Kind::garbledReplies:
        faults.garbleReplies = kForever;
        return {};
    case Kind::truncatedReplies:
        faults.truncateReplies = kForever;
        return {};
    case Kind::delayedReplies:
        faults.replyDelay = std::round(random_.uniform(1, 20));
        return QStringLiteral("(%1 s late)").arg(faults.replyDelay);
    case Kind::ignoredCommands: {
        QStringList names {QStringLiteral("PIO2")};
        // Each further command joins independently, so all three are ignored in about a quarter of
        // the cases.
        if (random_.chance(0.5))
            names << QStringLiteral("PDMO");
        if (random_.chance(0.5))
            names << QStringLiteral("FET2");
        faults.ignoredCommands = QSet<QString>(names.begin(), names.end());
        return QLatin1Char('(') + names.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    case Kind::unplugged:
        host->unplugAdapter();
        return {};
    case Kind::sleep:
        // The application gets the moments a real suspend gives it before the radio goes down.
        sleepWake_->sleep();
        // Radio and load follow asleep_ and not the fault's own flag, so for ten seconds the
        // application knows of the sleep while the link still works.
        fallingAsleep_ = MainQueue::after(kFallingAsleepSeconds, [this] {
            asleep_ = true;
            applyRadio();
            applyLoad();
        });
        return {};
    case Kind::loadChange:
        // Drawn during a sleep, the new load is only stored; it takes effect on waking if this
        // fault still runs.
        changedLoadWatts_ = std::round(random_.uniform(2, 45));
        applyLoad();
        return QStringLiteral("(%1 W)").arg(changedLoadWatts_);
    case Kind::factoryReset:
        dongle->pressResetButton();
        return {};
    }
    return {};
}

void SimulatedChaos::end(Kind kind)
{
    const std::size_t i = index(kind);
    if (!active_[i])
        return;
    active_[i] = false;
    // When a fault is ended early, its timer must go too, or it would cut short a later fault of
    // the same kind.
    endings_[i].cancel();
    SimulatedDongle* dongle = field_.dongle(dongle_);
    SimulatedHost* host = field_.host(dongle_);
    auto& faults = dongle->faults();
    switch (kind) {
    case Kind::linkDrop:
    case Kind::refusedConnection:
        applyRadio();
        break;
    case Kind::lostReplies:
        faults.loseReplies = 0;
        break;
    case Kind::garbledReplies:
        faults.garbleReplies = 0;
        break;
    case Kind::truncatedReplies:
        faults.truncateReplies = 0;
        break;
    case Kind::delayedReplies:
        faults.replyDelay = 0;
        break;
    case Kind::ignoredCommands:
        faults.ignoredCommands.clear();
        break;
    case Kind::unplugged:
        host->plugAdapter();
        break;
    case Kind::sleep:
        // If the sleep ends within its first ten seconds, the cancelled timer can no longer set
        // asleep_ after the wake. Radio and load are put right before the application is told that
        // it is awake.
        fallingAsleep_.cancel();
        asleep_ = false;
        applyRadio();
        applyLoad();
        sleepWake_->wake();
        break;
    case Kind::loadChange:
        applyLoad();
        break;
    case Kind::factoryReset:
        break;
    }
    if (onEnd)
        onEnd(kind);
}

// Out of range and a sleeping laptop both end the link, silence the advertisements and leave
// connection requests unanswered; a dongle in range that refuses lets them fail.
void SimulatedChaos::applyRadio()
{
    SimulatedDongle* dongle = field_.dongle(dongle_);
    const auto peripheral = field_.peripheral(dongle_);
    // When a link drop and a sleep overlap, the dongle stays unreachable until the last of them
    // has ended.
    const bool unreachable = isActive(Kind::linkDrop) || asleep_;
    const bool refusing = isActive(Kind::refusedConnection);
    dongle->faults().refuseConnection = refusing;
    // Out of earshot the dongle's advertisements do not arrive either; a refusing one still advertises.
    if (unreachable != silenced_) {
        silenced_ = unreachable;
        peripheral->setAdvertising(!unreachable, kAdvertisingInterval);
    }
    // Being unreachable outranks refusing, as a request that does not arrive cannot be refused.
    peripheral->setConnectionBehaviour(unreachable ? SimulatedPeripheral::ConnectionBehaviour::ignore
            : refusing                             ? SimulatedPeripheral::ConnectionBehaviour::refuse
                                                   : SimulatedPeripheral::ConnectionBehaviour::accept);
    // The link is dropped last, so that an immediate attempt to reconnect already meets the new
    // behaviour.
    if ((unreachable || refusing) && dongle->isConnected())
        peripheral->dropLink();
}

void SimulatedChaos::applyLoad()
{
    SimulatedHost* host = field_.host(dongle_);
    // Sleep comes first, then a changed load, then the normal one: a change to 30 W during a sleep
    // still draws 0.5 W until the laptop wakes.
    host->setLoadWatts(asleep_ ? kSleepingLoadWatts : isActive(Kind::loadChange) ? changedLoadWatts_ : baseLoadWatts_);
}

} // namespace voltaro
