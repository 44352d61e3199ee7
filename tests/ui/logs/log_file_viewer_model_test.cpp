/*
 * Drives the log viewer through loading, its three-second refresh, read errors and following the
 * end of the text. Reads the viewer starts are queued instead of run, and virtual time moves only
 * when a test advances it. A test therefore writes the file, advances to a tick, runs the queued
 * reads in an order it picks, and then delivers their results with runPending before checking the
 * state.
 */
#include "platform/runtime/clock.h"
#include "support/virtual_time.h"
#include "ui/logs/log_file_viewer_model.h"

#include <QFile>
#include <deque>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

// Holds the reads back so that the test decides when, and in which order, each one runs.
struct HeldReads {
    std::deque<std::function<void()>> reads;
    // The returned closure points back at this object, which must outlive every viewer that was
    // given it.
    BackgroundRunner runner()
    {
        return [this](std::function<void()> work) { reads.push_back(std::move(work)); };
    }
    void runFirst()
    {
        // The work leaves the queue before it runs, so a read that queues another one cannot
        // disturb the removal.
        auto work = std::move(reads.front());
        reads.pop_front();
        work();
    }
    // Running the newest read first lets it overtake older ones that are still waiting.
    void runLast()
    {
        auto work = std::move(reads.back());
        reads.pop_back();
        work();
    }
    void runAll()
    {
        while (!reads.empty())
            runFirst();
    }
};

class ViewerTest : public VirtualTimeTest {
protected:
    void write(const QByteArray& bytes)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QString path() const { return tempPath() + "/voltaro_2026-03-10_10-00-00.log"; }
    std::unique_ptr<LogFileViewerModel> open()
    {
        auto info = LogFileInfo::make(path(), Clock::now());
        return std::make_unique<LogFileViewerModel>(*info, held.runner());
    }
    // Lets every queued read finish and its result arrive.
    void settle()
    {
        // The order matters: a read only hands over its result, and runPending then delivers it to
        // the viewer.
        held.runAll();
        runPending();
    }

    HeldReads held;
    ConsoleCapture console;
};

TEST_F(ViewerTest, LoadsTheWholeFileAndDecodesBadBytesLossily)
{
    // The bad bytes are each followed by a space, which also ends the hex escape. The sizes add up
    // to the 32 bytes logged below: 11 for the first line, 17 for the broken one and 4 for the
    // last.
    write("first line\n\xff\xfe broken \xc3 byte\nlast");
    auto viewer = open();
    viewer->onAppear();
    EXPECT_EQ(viewer->body(), LogFileViewerModel::Body::loading);
    settle();
    ASSERT_EQ(viewer->body(), LogFileViewerModel::Body::text);
    const QString& text = viewer->state->logContent;
    EXPECT_TRUE(text.startsWith("first line\n"));
    EXPECT_TRUE(text.endsWith("\nlast"));
    EXPECT_TRUE(text.contains(QChar::ReplacementCharacter));
    EXPECT_FALSE(text.contains("Unable to decode"));
    ASSERT_EQ(console.lines().size(), 3);
    EXPECT_TRUE(console.lines()[0].startsWith("LogViewer: File size: 32 bytes, Content length: "));
}

TEST_F(ViewerTest, ReadFailuresAndTheRefreshTimer)
{
    write("one");
    auto viewer = open();
    viewer->onAppear();
    settle();
    write("one two");
    // Each tick only queues a read, so the new text shows after settle and not after the advance
    // alone.
    advance(3);
    settle();
    EXPECT_EQ(viewer->state->logContent, "one two");

    QFile::remove(path());
    advance(3);
    settle();
    EXPECT_EQ(viewer->body(), LogFileViewerModel::Body::text) << "a failed tick keeps the text";
    EXPECT_EQ(viewer->state->logContent, "one two");

    // Unlike a tick, a load asked for by the user reports its failure and gives up the text that
    // was on screen.
    viewer->loadLogContent(false); // the refresh button
    settle();
    EXPECT_EQ(viewer->body(), LogFileViewerModel::Body::error);
    EXPECT_EQ(viewer->state->errorMessage, "Failed to load log file: Could not read file data");

    write("back");
    advance(3);
    settle();
    EXPECT_EQ(viewer->body(), LogFileViewerModel::Body::error) << "only the button leaves the error";
    viewer->loadLogContent(false);
    settle();
    EXPECT_EQ(viewer->body(), LogFileViewerModel::Body::text);
    EXPECT_EQ(viewer->state->logContent, "back");

    viewer->onDisappear();
    write("later");
    // Time for ten ticks, so a timer left running would have picked up the new text.
    advance(30);
    settle();
    EXPECT_EQ(viewer->state->logContent, "back") << "no refresh once the viewer is gone";
}

TEST_F(ViewerTest, ASlowOldReadNeverReplacesNewerText)
{
    write("old");
    auto viewer = open();
    viewer->onAppear();
    settle();
    advance(3); // read A starts on "old" ...
    write("newer");
    advance(3); // ... read B starts on "newer"
    // Both reads are still waiting, and neither has opened the file yet: a read sees the contents
    // at the time it runs, not when it was queued.
    ASSERT_EQ(held.reads.size(), 2u);
    held.runLast(); // B ends first
    runPending();
    EXPECT_EQ(viewer->state->logContent, "newer");
    write("old again"); // A reads late, whatever it finds is older than B
    held.runFirst();
    runPending();
    EXPECT_EQ(viewer->state->logContent, "newer");

    // A full load overtaken by a tick still ends the loading state.
    viewer->loadLogContent(false);
    advance(3);
    // The tick's read is last in the queue and finishes first; the full load's result then arrives
    // out of date, but must not leave the viewer stuck in loading.
    held.runLast();
    held.runFirst();
    runPending();
    EXPECT_EQ(viewer->body(), LogFileViewerModel::Body::text);
}

TEST_F(ViewerTest, FollowsTheEndUntilTheUserDrags)
{
    write("");
    auto viewer = open();
    viewer->onAppear();
    settle();
    advance(1);
    EXPECT_EQ(viewer->scrollToEndRequests.get(), 0) << "an empty file never scrolls";

    write("a");
    // Together with the 1 s above this reaches the first tick at 3 s. The later steps of 0.1 and
    // 2.9 s keep landing on the ticks at 6 and 9 s.
    advance(2);
    settle();
    advance(0.1);
    EXPECT_EQ(viewer->scrollToEndRequests.get(), 1) << "new text follows 0.1 s later";
    advance(2.9);
    settle();
    advance(0.1);
    EXPECT_EQ(viewer->scrollToEndRequests.get(), 1) << "the same text changes nothing";

    // A drag of 9 is still taken as a slip; 10 is the smallest that stops the following.
    viewer->textDragged(9);
    EXPECT_TRUE(viewer->state->autoScrollToEnd);
    viewer->textDragged(10);
    EXPECT_FALSE(viewer->state->autoScrollToEnd);
    write("ab");
    advance(2.9);
    settle();
    advance(0.1);
    EXPECT_EQ(viewer->state->logContent, "ab");
    // The text was refreshed, but the count stays at 1: dragging stops the scrolling, not the
    // reading.
    EXPECT_EQ(viewer->scrollToEndRequests.get(), 1);

    viewer->enableAutoScroll();
    EXPECT_EQ(viewer->scrollToEndRequests.get(), 1) << "the button does not scroll by itself";
    viewer->loadLogContent(false); // the refresh button: loading, then the text area again
    settle();
    // The delay is checked from both sides, at 0.7 and 0.8 s. Both fall before the next tick at 12
    // s, so the extra scroll can only come from the text area showing again.
    advance(0.7);
    EXPECT_EQ(viewer->scrollToEndRequests.get(), 1);
    advance(0.1);
    EXPECT_EQ(viewer->scrollToEndRequests.get(), 2) << "0.8 s after the text area shows";
}

} // namespace
} // namespace voltaro::test
