/*
 * Checks three small state holders for the desktop output: a timed window armed by written
 * commands and their replies, a pending cut confirmed by an output report, and a restore sequence
 * moved on by evidence. Each is driven by direct calls, with times given as offsets from one fixed
 * instant, so no clock or link takes part. Most tests are tables in which a row sets up the state,
 * makes the calls and compares what is left.
 */
#include "engine/supervision/desktop_output_charge_limit_cut.h"
#include "engine/supervision/desktop_output_failsafe.h"
#include "engine/supervision/desktop_output_hold_restore.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

const Date t0 = Date::fromReferenceSeconds(800'000'000.0);

// ---- LaptopActiveFailsafe ----

LaptopActiveFailsafe armedWindow(int seconds)
{
    // Arming takes four events in this order: TMON written, its reply with the same number, PWMT1
    // written, and its reply 1. Only then does the object own a live window.
    LaptopActiveFailsafe f;
    f.recordTransmitted("AT+TMON" + QString::number(seconds), t0);
    f.recordTMONReply(seconds);
    f.recordTransmitted("AT+PWMT1", t0);
    f.recordPWMTReply(1);
    return f;
}

TEST(LaptopActiveFailsafeTest, WrittenTMONWithUnusableNumberChangesNothing)
{
    const LaptopActiveFailsafe before = armedWindow(300);
    ASSERT_TRUE(before.ownsLiveWindow);
    // Zero, a missing number, letters, a negative number and a number after a space are all
    // unusable. The write comes 5 s later than the first one, so a deadline moved by mistake would
    // show in the comparison of the whole object.
    for (const char* command : {"AT+TMON0", "AT+TMON", "AT+TMONabc", "AT+TMON-5", "AT+TMON 30"}) {
        LaptopActiveFailsafe f = before;
        f.recordTransmitted(QString::fromLatin1(command), t0.addingTimeInterval(5));
        EXPECT_EQ(f, before) << command;
    }
}

TEST(LaptopActiveFailsafeTest, WrittenTMONStartsAFreshWindow)
{
    LaptopActiveFailsafe f = armedWindow(120);
    const Date written = t0.addingTimeInterval(10);
    // The new write replaces the armed window of 120 s: the deadline becomes 10 + 300 = 310 s
    // after t0. The confirmations belonged to the old window, so both replies are needed again
    // before this one is owned.
    f.recordTransmitted("AT+TMON300", written);
    EXPECT_EQ(f.seconds, 300);
    EXPECT_EQ(f.deadline, written.addingTimeInterval(300));
    EXPECT_FALSE(f.confirmedTMON);
    EXPECT_FALSE(f.sentPWMT1);
    EXPECT_FALSE(f.ownsLiveWindow);
}

TEST(LaptopActiveFailsafeTest, RepliesTable)
{
    // The first four fields say which commands are written and what the replies carry; an empty
    // reply value stands for a reply without a number. The last three are the expected state,
    // where cleared means equal to a newly built object.
    struct Row {
        const char* name;
        bool writeTMON;
        std::optional<long long> tmonReply;
        bool writePWMT1;
        std::optional<long long> pwmtReply;
        bool confirmedTMON;
        bool ownsLiveWindow;
        bool cleared;
    };
    const Row rows[] = {
        {"both confirmed arms", true, 300, true, 1, true, true, false},
        {"TMON echo differs", true, 299, true, 1, false, false, false},
        {"TMON reply without number", true, std::nullopt, true, 1, false, false, false},
        {"TMON reply without window", false, 300, true, 1, false, false, false},
        {"PWMT 1 without PWMT1 written", true, 300, false, 1, true, false, false},
        {"PWMT 0 resets", true, 300, true, 0, false, false, true},
        {"PWMT 2 resets", true, 300, true, 2, false, false, true},
        {"PWMT without number resets", true, 300, true, std::nullopt, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LaptopActiveFailsafe f;
        if (row.writeTMON)
            f.recordTransmitted("AT+TMON300", t0);
        // In the row with 299 the echo does not match the 300 written, so the window stays
        // unconfirmed and the later PWMT reply 1 cannot arm it.
        f.recordTMONReply(row.tmonReply);
        if (row.writePWMT1)
            f.recordTransmitted("AT+PWMT1", t0);
        f.recordPWMTReply(row.pwmtReply);
        EXPECT_EQ(f.confirmedTMON, row.confirmedTMON);
        EXPECT_EQ(f.ownsLiveWindow, row.ownsLiveWindow);
        // The PWMT reply uses up the written PWMT1 whatever it says, so a later reply 1 needs a
        // new write before it.
        EXPECT_FALSE(f.sentPWMT1);
        if (row.cleared) {
            EXPECT_EQ(f, LaptopActiveFailsafe());
        }
        // An owned window always has its length and deadline, which the overdue check depends on.
        if (row.ownsLiveWindow) {
            EXPECT_TRUE(f.seconds.has_value());
            EXPECT_TRUE(f.deadline.has_value());
        }
    }
}

TEST(LaptopActiveFailsafeTest, OverdueOnlyWhenArmedLateAndPowerStillFlows)
{
    const LaptopActiveFailsafe f = armedWindow(300);
    const Date deadline = t0.addingTimeInterval(300);
    // There is a grace of 6 s after the deadline and its end is still in time: 306 s after t0 is
    // not overdue, 306.001 s is.
    EXPECT_FALSE(f.isOverdue(true, true, deadline.addingTimeInterval(6.0)));
    EXPECT_TRUE(f.isOverdue(true, true, deadline.addingTimeInterval(6.001)));
    EXPECT_FALSE(f.isOverdue(false, true, deadline.addingTimeInterval(3600)));
    EXPECT_FALSE(f.isOverdue(true, false, deadline.addingTimeInterval(3600)));

    LaptopActiveFailsafe notArmed;
    // The window was written but neither reply arrived, so it is not owned and cannot become
    // overdue, even an hour late.
    notArmed.recordTransmitted("AT+TMON300", t0);
    EXPECT_FALSE(notArmed.isOverdue(true, true, deadline.addingTimeInterval(3600)));
}

// ---- DesktopChargeLimitCut ----

TEST(DesktopChargeLimitCutTest, OutputReportsTable)
{
    const Date deadline = t0.addingTimeInterval(10);
    // An expected 7 means the pending cut was confirmed, 5 that the earlier confirmation was kept,
    // and an empty value that it was dropped.
    struct Row {
        const char* name;
        std::optional<bool> output;
        std::uint64_t generation;
        double at; // seconds after t0
        std::optional<std::uint64_t> confirmedAfter;
    };
    // Every row starts with a pending cut on generation 7 and an earlier confirmation on 5.
    const Row rows[] = {
        {"off in time confirms", false, 7, 3, 7},
        {"off exactly at the deadline confirms", false, 7, 10, 7},
        {"off a moment late does not", false, 7, 10.001, 5},
        {"off from another link does not", false, 6, 3, 5},
        {"on clears both", true, 7, 3, std::nullopt},
        {"unknown clears both", std::nullopt, 7, 3, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DesktopChargeLimitCut cut;
        cut.pending = DesktopChargeLimitCut::Pending {7, deadline};
        cut.confirmedGeneration = 5;
        cut.observeOutput(row.output, row.generation, t0.addingTimeInterval(row.at));
        // Every report uses up the pending cut, even one that is late or from another generation.
        // A second report in time could therefore not confirm it any more.
        EXPECT_FALSE(cut.pending.has_value());
        EXPECT_EQ(cut.confirmedGeneration, row.confirmedAfter);
    }
}

TEST(DesktopChargeLimitCutTest, OffWithoutPendingKeepsConfirmation)
{
    DesktopChargeLimitCut cut;
    cut.confirmedGeneration = 4;
    cut.observeOutput(false, 4, t0);
    EXPECT_EQ(cut.confirmedGeneration, 4u);
}

// ---- DesktopBufferedHoldRestore ----

using Step = DesktopBufferedHoldRestore::Step;
using Evidence = DesktopBufferedHoldRestore::Evidence;
using Outcome = DesktopBufferedHoldRestore::Outcome;

TEST(DesktopBufferedHoldRestoreTest, ConfirmTable)
{
    // The first two fields are the state before the call, evidence is its argument, and the rest
    // is the result and the state after it.
    struct Row {
        Step step;
        bool sent;
        Evidence evidence;
        Outcome outcome;
        Step stepAfter;
        bool sentAfter;
    };
    // Evidence counts only when the current step has been sent and the evidence fits that step;
    // otherwise nothing changes. The restore runs selectBasic, openOutput, reselectBasic and then
    // finishes, while closeOutput finishes on its own. Moving to a next step sets sent back to
    // false, because that step's command has yet to go out; finishing leaves step and sent as they
    // were.
    const Row rows[] = {
        {Step::selectBasic, false, Evidence::basicSelected, Outcome::ignored(), Step::selectBasic, false},
        {Step::selectBasic, true, Evidence::basicSelected, Outcome::send(Step::openOutput), Step::openOutput, false},
        {Step::selectBasic, true, Evidence::outputOpened, Outcome::ignored(), Step::selectBasic, true},
        {Step::openOutput, true, Evidence::outputOpened, Outcome::send(Step::reselectBasic), Step::reselectBasic,
            false},
        {Step::openOutput, true, Evidence::basicSelected, Outcome::ignored(), Step::openOutput, true},
        {Step::reselectBasic, true, Evidence::basicSelected, Outcome::finished(), Step::reselectBasic, true},
        {Step::reselectBasic, true, Evidence::outputClosed, Outcome::ignored(), Step::reselectBasic, true},
        {Step::closeOutput, true, Evidence::outputClosed, Outcome::finished(), Step::closeOutput, true},
        {Step::closeOutput, true, Evidence::outputOpened, Outcome::ignored(), Step::closeOutput, true},
        {Step::closeOutput, false, Evidence::outputClosed, Outcome::ignored(), Step::closeOutput, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(holdRestoreStepName(row.step).toStdString() + " sent=" + (row.sent ? "1" : "0")
            + " evidence=" + std::to_string(static_cast<int>(row.evidence)));
        DesktopBufferedHoldRestore restore([] { return true; });
        // Step and sent are set directly, so each row starts in the middle of the sequence without
        // replaying the steps before it.
        restore.step = row.step;
        restore.sent = row.sent;
        EXPECT_EQ(restore.confirm(row.evidence), row.outcome);
        EXPECT_EQ(restore.step, row.stepAfter);
        EXPECT_EQ(restore.sent, row.sentAfter);
    }
}

} // namespace
} // namespace voltaro
