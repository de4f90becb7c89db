#include "platform/desktop/TerminationRequest.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace {

void (*currentHandler())(int)
{
    struct sigaction now
    {
    };
    ::sigaction(SIGTERM, nullptr, &now);
    return now.sa_handler;
}

// Every test starts from "ignored", so a handler left behind shows and a stray SIGTERM cannot end
// the test program.
class TerminationRequestTest : public ::testing::Test
{
protected:
    void SetUp() override { ::signal(SIGTERM, SIG_IGN); }
    void TearDown() override { ::signal(SIGTERM, SIG_DFL); }
};

TEST_F(TerminationRequestTest, FirstSigtermIsRequestOnEventLoopSecondTakesDefaultAction)
{
    {
        pf::TerminationRequest request;
        QSignalSpy spy(&request, &pf::TerminationRequest::requested);
        ASSERT_NE(currentHandler(), SIG_IGN);
        ASSERT_NE(currentHandler(), SIG_DFL);

        ASSERT_EQ(::raise(SIGTERM), 0);
        // Emitted from the event loop, not from inside the signal handler.
        EXPECT_EQ(spy.count(), 0);
        ASSERT_TRUE(spy.wait(5000));
        EXPECT_EQ(spy.count(), 1);
        // The handler served once: the next SIGTERM would end the process.
        EXPECT_EQ(currentHandler(), SIG_DFL);
    }
    EXPECT_EQ(currentHandler(), SIG_IGN) << "the disposition from before is back";
}

TEST_F(TerminationRequestTest, WithoutSignalTheOldDispositionReturns)
{
    {
        pf::TerminationRequest request;
        EXPECT_NE(currentHandler(), SIG_IGN);
    }
    EXPECT_EQ(currentHandler(), SIG_IGN);
    // A second instance can be made once the first is gone.
    pf::TerminationRequest again;
    QSignalSpy spy(&again, &pf::TerminationRequest::requested);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(spy.wait(5000));
}

} // namespace
