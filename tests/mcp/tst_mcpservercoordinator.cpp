#include "mcp/mcpservercoordinator.h"

#include "support/testsupport.h"

#include <QCoroFuture>
#include <QPromise>

using namespace kestrune;

namespace {

// A server whose start ends when the test says so, or at once with a fixed outcome.
class FakeServer : public MCPServerRunning
{
public:
    explicit FakeServer(std::optional<std::expected<quint16, MCPServerError>> immediate)
        : m_immediate(immediate)
    {
        m_outcome.start();
    }

    QCoro::Task<std::expected<quint16, MCPServerError>> start(std::stop_token token) override
    {
        ++starts;
        if (m_immediate) {
            m_ready = m_immediate->has_value();
            co_return *m_immediate;
        }
        const std::stop_callback cancel(token, [this] {
            finish(std::unexpected(MCPServerError::cancelled));
        });
        const auto outcome = co_await m_outcome.future();
        m_ready = outcome.has_value();
        co_return outcome;
    }

    void finish(std::expected<quint16, MCPServerError> outcome)
    {
        if (m_outcome.future().isFinished())
            return;
        m_outcome.addResult(outcome);
        m_outcome.finish();
    }

    void stop() override
    {
        ++stops;
        m_ready = false;
    }
    bool isReady() const override { return m_ready; }

    int starts = 0;
    int stops = 0;

private:
    std::optional<std::expected<quint16, MCPServerError>> m_immediate;
    QPromise<std::expected<quint16, MCPServerError>> m_outcome;
    bool m_ready = false;
};

// Makes servers that start with the next outcome of its list (none: held open).
struct Factory
{
    QList<std::optional<std::expected<quint16, MCPServerError>>> outcomes;
    QList<std::shared_ptr<FakeServer>> made;

    MCPServerCoordinator::MakeServer function()
    {
        return [this] {
            made.append(std::make_shared<FakeServer>(outcomes.value(made.size())));
            return made.back();
        };
    }
};

template<typename T>
T wait(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

TEST(MCPServerCoordinator, ConcurrentCallersShareOneStart)
{
    Factory factory{{std::nullopt}};
    MCPServerCoordinator coordinator(factory.function());
    auto first = coordinator.port();
    auto second = coordinator.port();
    EXPECT_EQ(coordinator.state(), MCPServerCoordinator::State::starting());
    EXPECT_EQ(coordinator.readyPort(), std::nullopt);
    ASSERT_EQ(factory.made.size(), 1);
    factory.made[0]->finish(4242);
    EXPECT_EQ(wait(std::move(first)), 4242);
    EXPECT_EQ(wait(std::move(second)), 4242);
    EXPECT_EQ(coordinator.state(), MCPServerCoordinator::State::ready(4242));
    EXPECT_EQ(coordinator.readyPort(), 4242);
    EXPECT_EQ(wait(coordinator.port()), 4242);
    EXPECT_EQ(factory.made.size(), 1);
}

TEST(MCPServerCoordinator, StopDuringAStartGivesEveryWaiterNothing)
{
    Factory factory{{std::nullopt, std::expected<quint16, MCPServerError>(7)}};
    MCPServerCoordinator coordinator(factory.function());
    auto waiting = coordinator.port();
    coordinator.stop();
    EXPECT_EQ(wait(std::move(waiting)), std::nullopt);
    EXPECT_EQ(coordinator.state(), MCPServerCoordinator::State::idle());
    EXPECT_EQ(coordinator.readyPort(), std::nullopt);
    EXPECT_GE(factory.made[0]->stops, 1);
    EXPECT_EQ(wait(coordinator.port()), 7);
}

TEST(MCPServerCoordinator, RetriesAFailedStartOnTheNextRequest)
{
    using Outcome = std::expected<quint16, MCPServerError>;
    Factory factory{{Outcome(std::unexpected(MCPServerError::startTimedOut)), Outcome(0),
                     Outcome(9)}};
    MCPServerCoordinator coordinator(factory.function());
    EXPECT_EQ(wait(coordinator.port()), std::nullopt);
    EXPECT_EQ(coordinator.state(), MCPServerCoordinator::State::failed());
    EXPECT_EQ(coordinator.readyPort(), std::nullopt);
    EXPECT_EQ(factory.made.size(), 1);
    EXPECT_EQ(wait(coordinator.port()), std::nullopt); // a start that reports port 0
    EXPECT_EQ(coordinator.state(), MCPServerCoordinator::State::failed());
    EXPECT_EQ(wait(coordinator.port()), 9);
    EXPECT_EQ(factory.made.size(), 3);
    EXPECT_EQ(factory.made[0]->starts, 1);
}

TEST(MCPServerCoordinator, ReplacesAServerThatStoppedListening)
{
    Factory factory{{std::expected<quint16, MCPServerError>(1),
                     std::expected<quint16, MCPServerError>(2)}};
    MCPServerCoordinator coordinator(factory.function());
    EXPECT_EQ(wait(coordinator.port()), 1);
    factory.made[0]->stop(); // the listener failed
    EXPECT_EQ(coordinator.readyPort(), std::nullopt);
    EXPECT_EQ(wait(coordinator.port()), 2);
    EXPECT_EQ(factory.made[0]->stops, 2);
    EXPECT_EQ(coordinator.state(), MCPServerCoordinator::State::ready(2));
}
