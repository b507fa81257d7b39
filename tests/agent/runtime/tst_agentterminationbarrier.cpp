#include "agent/runtime/agentterminationbarrier.h"
#include "support/testsupport.h"

#include <thread>

using namespace kestrune;

namespace {

// A runtime whose termination the test finishes by hand.
class ManualTermination final : public AgentTerminationAwaiting
{
public:
    explicit ManualTermination(std::optional<AgentTerminationFailure> failure) : m_failure(failure)
    {
        m_done.start();
    }
    std::optional<AgentTerminationFailure> terminationFailure() const override
    {
        return m_failure;
    }
    QFuture<void> waitForTermination() override { return m_done.future(); }
    void finish() { m_done.finish(); }

private:
    std::optional<AgentTerminationFailure> m_failure;
    QPromise<void> m_done;
};

} // namespace

TEST(AgentTerminationBarrier, ReleasesEveryWaiterWhenTheLastTerminationCompletes)
{
    AgentTerminationBarrier barrier;
    EXPECT_TRUE(barrier.wait().isFinished()); // nothing pending

    barrier.begin();
    barrier.begin();
    QFuture<void> first = barrier.wait();
    QFuture<void> second = barrier.wait();
    barrier.complete(AgentTerminationFailure::timedOut);
    EXPECT_FALSE(first.isFinished());
    std::thread([&barrier] { barrier.complete(std::nullopt); }).join();
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    // A later success never clears the failure; a completion without a registration is ignored.
    EXPECT_EQ(barrier.recordedFailure(), AgentTerminationFailure::timedOut);
    barrier.complete(std::nullopt);
    barrier.begin();
    EXPECT_FALSE(barrier.wait().isFinished());
}

TEST(AgentTerminationBarrier, TracksTerminationsOfOtherObjects)
{
    AgentTerminationBarrier barrier;
    auto quick = std::make_shared<ManualTermination>(std::nullopt);
    quick->finish();
    barrier.track(quick); // already terminated: still completes through the continuation
    EXPECT_TRUE(barrier.wait().isFinished());

    auto slow = std::make_shared<ManualTermination>(AgentTerminationFailure::timedOut);
    barrier.track(slow);
    QFuture<void> waiting = barrier.wait();
    EXPECT_FALSE(waiting.isFinished());
    std::thread([slow] { slow->finish(); }).join();
    waiting.waitForFinished();
    EXPECT_EQ(barrier.recordedFailure(), AgentTerminationFailure::timedOut);
}

TEST(AgentTerminationBarrier, AnAbandonedTerminationStillCompletes)
{
    AgentTerminationBarrier barrier;
    auto abandoned = std::make_shared<ManualTermination>(std::nullopt);
    barrier.track(abandoned);
    abandoned.reset(); // the promise goes without finishing
    EXPECT_TRUE(barrier.wait().isFinished());
}
