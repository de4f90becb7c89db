#pragma once

#include "platform/process/Process.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pf::test {

// What a run's completion handler saw.
struct Completion
{
    int calls = 0;
    quint32 exitCode = 0;
    bool busyInHandler = true;
};

// Runs the fake script under the bare interpreter name, so PATH lookup is part of every run.
// The steps go through the environment, which the child inherits.
class FakeRunTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        qunsetenv("FAKE_TILEPULL_SCRIPT");
        qunsetenv("FAKE_TILEPULL_RECORD");
    }

    static pf::Process::StartInfo startInfo(const QByteArray &steps, bool capture,
                                            const QString &workDir = {},
                                            const QStringList &args = {QStringLiteral("--help")})
    {
        qputenv("FAKE_TILEPULL_SCRIPT", steps);
        pf::Process::StartInfo info;
        info.arguments = QStringList{QStringLiteral("python3"), fakeScript()} + args;
        info.workingDirectory = workDir;
        info.capture = capture;
        return info;
    }

    static pf::Process::DoneHandler recordIn(Completion &done)
    {
        return [&done](pf::Process *sender, quint32 code) {
            ++done.calls;
            done.exitCode = code;
            done.busyInHandler = sender->isBusy();
        };
    }

    pf::ProcessRun *start(pf::Process &process, const QByteArray &steps, bool capture,
                          Completion &done, const QString &workDir = {},
                          const QStringList &args = {QStringLiteral("--help")})
    {
        return process.start(startInfo(steps, capture, workDir, args), recordIn(done));
    }

    static bool waitDone(const Completion &done, int ms = 20000)
    {
        return waitUntil([&] { return done.calls > 0; }, ms);
    }
};

} // namespace pf::test
