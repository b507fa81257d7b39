#include "agent/runtime/agentturnresumepolicy.h"
#include "agent/runtime/alwaysallowedtoolstore.h"
#include "settings/defaultssuite.h"
#include "support/testsupport.h"

#include <QTemporaryDir>

using namespace kestrune;
using namespace std::chrono_literals;
using namespace kestrune::AgentTurnResumePolicy;

namespace {

const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

Input favourable(int attemptsUsed = 0, QList<QDateTime> exits = {now})
{
    return {true, true, true, false, attemptsUsed, std::move(exits), now};
}

QList<QDateTime> exitsAgo(std::initializer_list<int> seconds)
{
    QList<QDateTime> exits;
    for (int s : seconds)
        exits.append(now.addSecs(-s));
    return exits;
}

} // namespace

TEST(AgentTurnResumePolicy, ResumesWithBackoffUntilTheAttemptsRunOut)
{
    const QList<std::chrono::milliseconds> backoff{1s, 4s};
    EXPECT_EQ(decide(favourable(0), backoff), Decision::resume(1, 1s));
    EXPECT_EQ(decide(favourable(1), backoff), Decision::resume(2, 4s));
    EXPECT_EQ(decide(favourable(2), backoff), Decision::surface(Reason::attemptsExhausted));
    EXPECT_EQ(decide(favourable(1), {2s}), Decision::resume(2, 2s)); // the last delay again
}

TEST(AgentTurnResumePolicy, SurfacesTheFirstReasonThatHolds)
{
    const QList<std::chrono::milliseconds> backoff{1s, 4s};
    EXPECT_EQ(decide(favourable(0, exitsAgo({59, 30, 10, 0})), backoff),
              Decision::surface(Reason::crashLoop));
    EXPECT_EQ(decide(favourable(0, exitsAgo({60, 30, 10, 0})), backoff),
              Decision::surface(Reason::crashLoop)); // exactly 60 s ago is inside
    EXPECT_EQ(decide(favourable(0, exitsAgo({61, 30, 10, 0})), backoff), Decision::resume(1, 1s));

    Input input = favourable();
    input.backendSupportsSilentResume = false;
    input.hadInFlightUserTurn = false;
    EXPECT_EQ(decide(input, backoff), Decision::surface(Reason::backendCannotResume));
    input = favourable();
    input.hasProviderSessionID = false;
    EXPECT_EQ(decide(input, backoff), Decision::surface(Reason::noSessionID));
    input = favourable();
    input.hadInFlightUserTurn = false;
    EXPECT_EQ(decide(input, backoff), Decision::surface(Reason::noTurnToResume));
    input = favourable();
    input.hadUnansweredToolCall = true;
    EXPECT_EQ(decide(input, backoff), Decision::surface(Reason::unansweredToolCallInFlight));
    // A crash loop wins even when nothing could have been resumed.
    input.backendSupportsSilentResume = false;
    input.recentUnexpectedExits = exitsAgo({3, 2, 1, 0});
    EXPECT_EQ(decide(input, backoff), Decision::surface(Reason::crashLoop));
}

TEST(AlwaysAllowedToolStore, KeepsSortedNamesAndNotifiesOnlyRealChanges)
{
    auto store = AlwaysAllowedToolStore::inMemory();
    QList<int> changes;
    QObject::connect(store.get(), &AlwaysAllowedToolStore::toolsDidChange,
                     [&changes] { changes.append(1); });
    store->add(QStringLiteral("b"));
    store->add(QStringLiteral("a"));
    store->add(QStringLiteral("a"));
    EXPECT_EQ(store->names(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(changes.size(), 2);
    store->remove(QStringLiteral("absent"));
    EXPECT_EQ(changes.size(), 2);
    store->remove(QStringLiteral("a"));
    EXPECT_EQ(store->tools(), QSet<QString>{QStringLiteral("b")});
    store->removeAll();
    store->removeAll();
    EXPECT_EQ(changes.size(), 5); // removeAll always notifies
    EXPECT_TRUE(store->tools().isEmpty());

    // Two in-memory stores share nothing.
    auto other = AlwaysAllowedToolStore::inMemory();
    other->add(QStringLiteral("x"));
    EXPECT_TRUE(store->tools().isEmpty());
}

TEST(AlwaysAllowedToolStore, PersistsInTheDefaultsSuiteAndNotifiesOnlyItsOwnListeners)
{
    QTemporaryDir folder;
    auto suite = DefaultsSuite::named(QStringLiteral("tools"), folder.path());
    auto defaults = std::make_shared<SuiteUserDefaults>(suite);
    AlwaysAllowedToolStore first(defaults);
    AlwaysAllowedToolStore second(defaults);
    int firstChanges = 0;
    QObject::connect(&first, &AlwaysAllowedToolStore::toolsDidChange, [&] { ++firstChanges; });
    second.add(QStringLiteral("Bash"));
    second.add(QStringLiteral("Edit"));
    EXPECT_EQ(firstChanges, 0);
    EXPECT_EQ(first.names(), (QStringList{QStringLiteral("Bash"), QStringLiteral("Edit")}));
    DefaultsSuite reread(suite->filePath());
    EXPECT_EQ(reread.stringList(AlwaysAllowedToolStore::defaultsKey()),
              (QStringList{QStringLiteral("Bash"), QStringLiteral("Edit")}));

    // A value of another type reads as no tools.
    suite->setValue(AlwaysAllowedToolStore::defaultsKey(), QStringLiteral("Bash"));
    EXPECT_TRUE(first.tools().isEmpty());
}
