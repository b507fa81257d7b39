#include "agent/runtime/agentexecutableprocessrunner.h"
#include "support/testsupport.h"

#include <QCoroTask>

using namespace kestrune;
using namespace std::chrono_literals;

static AgentExecutableProcessInvocation shell(const QString &script, double timeout = 30)
{
    return {QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), script},
            QProcessEnvironment::systemEnvironment(),
            timeout};
}

static AgentExecutableProcessResult run(AgentExecutableProcessInvocation invocation,
                                        std::stop_token cancellation = {})
{
    return QCoro::waitFor(AgentExecutableProcessRunner::run(std::move(invocation), cancellation));
}

TEST(AgentExecutableProcessRunner, CollectsBothStreamsAndTheExitCode)
{
    const AgentExecutableProcessResult ok =
        run(shell(QStringLiteral("printf out; printf err >&2")));
    EXPECT_EQ(ok, (AgentExecutableProcessResult{QStringLiteral("out"), QStringLiteral("err"), 0,
                                                false}));
    EXPECT_EQ(run(shell(QStringLiteral("exit 3"))).exitCode, 3);
    // Invalid UTF-8 is replaced, not rejected.
    EXPECT_EQ(run(shell(QStringLiteral("printf 'a\\377b'"))).stdout, QStringLiteral("a\uFFFDb"));
}

TEST(AgentExecutableProcessRunner, StartsWithExactlyTheGivenEnvironment)
{
    const AgentExecutableProcessResult empty =
        run({QStringLiteral("/usr/bin/env"), {}, QProcessEnvironment(), 30});
    EXPECT_EQ(empty.stdout, QString());
    QProcessEnvironment one;
    one.insert(QStringLiteral("ONLY"), QStringLiteral("this"));
    EXPECT_EQ(run({QStringLiteral("/usr/bin/env"), {}, one, 30}).stdout,
              QStringLiteral("ONLY=this\n"));
}

TEST(AgentExecutableProcessRunner, ALaunchFailureIsAResult)
{
    const AgentExecutableProcessResult missing =
        run({QStringLiteral("/nonexistent/tool"), {}, QProcessEnvironment(), 5});
    EXPECT_TRUE(missing.stdout.isEmpty());
    EXPECT_FALSE(missing.stderr.isEmpty());
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_FALSE(missing.timedOut);
}

TEST(AgentExecutableProcessRunner, TimesOutWithWhatWasPrinted)
{
    const auto started = std::chrono::steady_clock::now();
    const AgentExecutableProcessResult slow =
        run(shell(QStringLiteral("echo early; exec sleep 30"), 0.2));
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.stdout, QStringLiteral("early\n"));
    EXPECT_EQ(slow.exitCode, SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

    // A child that ignores SIGTERM is killed 0.25 s later.
    const AgentExecutableProcessResult stubborn =
        run(shell(QStringLiteral("trap '' TERM; echo up; while :; do sleep 0.05; done"), 0.2));
    EXPECT_TRUE(stubborn.timedOut);
    EXPECT_EQ(stubborn.exitCode, SIGKILL);

    // A zero time limit counts a child that has not ended as timed out.
    EXPECT_TRUE(run(shell(QStringLiteral("exec sleep 5"), 0)).timedOut);
}

TEST(AgentExecutableProcessRunner, DoesNotWaitForADescendantHoldingThePipes)
{
    const auto started = std::chrono::steady_clock::now();
    const AgentExecutableProcessResult result =
        run(shell(QStringLiteral("echo before; sleep 5 & echo after")));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(result.stdout, QStringLiteral("before\nafter\n"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
}

TEST(AgentExecutableProcessRunner, CancellationStopsTheChild)
{
    std::stop_source source;
    source.request_stop();
    const AgentExecutableProcessResult cancelled =
        run(shell(QStringLiteral("exec sleep 30")), source.get_token());
    EXPECT_FALSE(cancelled.timedOut);
    EXPECT_TRUE(cancelled.exitCode == SIGTERM || cancelled.exitCode == SIGKILL);
}
