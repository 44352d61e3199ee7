#pragma once

#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/platform_log.h"
#include "platform/runtime/virtual_runtime.h"
#include "platform/storage/app_directories.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace voltaro::test {

// Installs a VirtualRuntime for its lifetime.
class ScopedVirtualRuntime {
public:
    explicit ScopedVirtualRuntime(Date start = VirtualRuntime::kDefaultStart)
        : runtime_(start)
    {
        previous_ = Runtime::install(&runtime_);
    }
    ~ScopedVirtualRuntime() { Runtime::install(previous_); }
    VirtualRuntime& operator*() { return runtime_; }
    VirtualRuntime* operator->() { return &runtime_; }

private:
    VirtualRuntime runtime_;
    Runtime* previous_;
};

// Collects console lines for its lifetime.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        previous_ = setConsoleSink([this](const QString& line) { lines_.append(line); });
    }
    ~ConsoleCapture() { setConsoleSink(previous_); }
    const QStringList& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    QStringList lines_;
    ConsoleSink previous_;
};

// Collects the platform layer's own log lines for its lifetime.
class PlatformLogCapture {
public:
    PlatformLogCapture()
    {
        previous_ = setPlatformLogSink([this](PlatformLogLevel, const QString& category, const QString& message) {
            lines_.append(category + ": " + message);
        });
    }
    ~PlatformLogCapture() { setPlatformLogSink(previous_); }
    const QStringList& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    QStringList lines_;
    PlatformLogSink previous_;
};

// The usual fixture: virtual time, a fresh AppContext (so shared instances are new), and a
// temporary folder standing in for the XDG directories. Members are destroyed in reverse order:
// the context (and its shared instances) goes while virtual time is still installed.
class VirtualTimeTest : public ::testing::Test {
protected:
    VirtualTimeTest() { AppDirectories::setOverrideRoot(dir_.path()); }
    ~VirtualTimeTest() override { AppDirectories::setOverrideRoot({}); }

    void advance(double seconds) { runtime_->advance(seconds); }
    void runPending() { runtime_->runPending(); }
    VirtualRuntime& runtime() { return *runtime_; }
    QString tempPath() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    ScopedVirtualRuntime runtime_;

protected:
    ScopedAppContext context_;
};

} // namespace voltaro::test
