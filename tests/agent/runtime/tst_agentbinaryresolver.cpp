#include "agent/runtime/agentbinaryresolver.h"
#include "support/testsupport.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>

using namespace kestrune;
using namespace std::chrono_literals;
using Id = AgentExecutableIdentifier;
using Policy = AgentExecutableResolutionPolicy;

namespace {

// Scripted answers of the process runner and the file test, with a record of what ran.
struct FakeTools
{
    std::mutex lock;
    QSet<QString> executables;
    QStringList executableTests;
    QHash<QString, AgentExecutableProcessResult> answers; // by program
    QList<AgentExecutableProcessInvocation> runs;
    // When set, the n-th version run waits for gates[n] and reports version "1.0.n".
    std::vector<std::unique_ptr<QPromise<void>>> gates;

    int runsOf(const QString &program)
    {
        std::lock_guard guard(lock);
        return int(std::count_if(runs.cbegin(), runs.cend(),
                                 [&](const auto &run) { return run.executablePath == program; }));
    }
};

QCoro::Task<AgentExecutableProcessResult> fakeRun(std::shared_ptr<FakeTools> tools,
                                                  AgentExecutableProcessInvocation invocation)
{
    std::optional<QFuture<void>> gate;
    int index = 0;
    AgentExecutableProcessResult answer;
    {
        std::lock_guard guard(tools->lock);
        tools->runs.append(invocation);
        index = int(tools->runs.size()) - 1;
        if (index < int(tools->gates.size()))
            gate = tools->gates.at(index)->future();
        answer = tools->answers.value(invocation.executablePath,
                                      {{}, QStringLiteral("not scripted"), 127, false});
    }
    if (gate) {
        co_await *gate;
        co_return AgentExecutableProcessResult{
            QStringLiteral("tool 1.0.") + QString::number(index), {}, 0, false};
    }
    co_await QCoro::sleepFor(20ms); // so that concurrent callers overlap
    co_return answer;
}

std::shared_ptr<AgentBinaryResolver> makeResolver(std::shared_ptr<FakeTools> tools,
                                                  QStringList candidates,
                                                  std::optional<QString> shell = std::nullopt)
{
    return AgentBinaryResolver::create(
        QProcessEnvironment(), [shell] { return shell; },
        [tools](const QString &path) {
            std::lock_guard guard(tools->lock);
            tools->executableTests.append(path);
            return tools->executables.contains(path);
        },
        [candidates](const AgentExecutableDescriptor &, const QProcessEnvironment &) {
            return candidates;
        },
        [tools](AgentExecutableProcessInvocation invocation) {
            return fakeRun(tools, std::move(invocation));
        });
}

AgentExecutableProcessResult printed(const char *out, const char *err = "", int exitCode = 0)
{
    return {QString::fromUtf8(out), QString::fromUtf8(err), exitCode, false};
}

QCoro::Task<QList<AgentExecutableResolution>>
awaitAll(std::vector<QCoro::Task<AgentExecutableResolution>> tasks)
{
    QList<AgentExecutableResolution> results;
    for (auto &task : tasks)
        results.append(co_await std::move(task));
    co_return results;
}

} // namespace

TEST(AgentBinaryResolver, ConcurrentCallersShareOneLookup)
{
    auto tools = std::make_shared<FakeTools>();
    tools->executables = {QStringLiteral("/a/claude")};
    tools->answers.insert(QStringLiteral("/a/claude"), printed("2.1.400 (Claude Code)"));
    auto resolver = makeResolver(tools, {QStringLiteral("/a/claude")});

    std::vector<QCoro::Task<AgentExecutableResolution>> tasks;
    tasks.push_back(resolver->resolve(Id::claudeCode, Policy::useCache));
    tasks.push_back(resolver->resolve(Id::claudeCode, Policy::useCache));
    const QList<AgentExecutableResolution> results = QCoro::waitFor(awaitAll(std::move(tasks)));
    ASSERT_TRUE(results.at(0).has_value());
    EXPECT_EQ(results.at(0), results.at(1));
    EXPECT_EQ(results.at(0)->version, QStringLiteral("2.1.400"));
    EXPECT_EQ(results.at(0)->invocationPath, QStringLiteral("/a/claude"));
    EXPECT_EQ(results.at(0)->launchEnvironment.value(QStringLiteral("TERM")),
              QStringLiteral("dumb"));
    EXPECT_EQ(tools->runsOf(QStringLiteral("/a/claude")), 1);
    EXPECT_EQ(tools->runs.first().arguments, QStringList{QStringLiteral("--version")});

    // The cache answers the next caller without running anything.
    EXPECT_TRUE(QCoro::waitFor(resolver->resolve(Id::claudeCode, Policy::useCache)).has_value());
    EXPECT_EQ(tools->runsOf(QStringLiteral("/a/claude")), 1);
}

TEST(AgentBinaryResolver, OnlyTheNewestLookupFillsTheCache)
{
    auto tools = std::make_shared<FakeTools>();
    tools->executables = {QStringLiteral("/a/codex")};
    for (int i = 0; i < 2; ++i) {
        tools->gates.push_back(std::make_unique<QPromise<void>>());
        tools->gates.back()->start();
    }
    auto resolver = makeResolver(tools, {QStringLiteral("/a/codex")});

    auto ordinary = resolver->resolve(Id::codex, Policy::useCache);
    auto forced = resolver->resolve(Id::codex, Policy::forceRefresh);
    auto joining = resolver->resolve(Id::codex, Policy::useCache); // joins the forced lookup
    EXPECT_EQ(tools->runsOf(QStringLiteral("/a/codex")), 2);
    tools->gates.at(1)->finish();
    tools->gates.at(0)->finish();
    std::vector<QCoro::Task<AgentExecutableResolution>> tasks;
    tasks.push_back(std::move(ordinary));
    tasks.push_back(std::move(forced));
    tasks.push_back(std::move(joining));
    const QList<AgentExecutableResolution> results = QCoro::waitFor(awaitAll(std::move(tasks)));
    EXPECT_EQ(results.at(0)->version, QStringLiteral("1.0.0"));
    EXPECT_EQ(results.at(1)->version, QStringLiteral("1.0.1"));
    EXPECT_EQ(results.at(2)->version, QStringLiteral("1.0.1"));
    EXPECT_EQ(QCoro::waitFor(resolver->resolve(Id::codex, Policy::useCache))->version,
              QStringLiteral("1.0.1"));
    EXPECT_EQ(tools->runsOf(QStringLiteral("/a/codex")), 2);
}

TEST(AgentBinaryResolver, ALookupRunningAcrossAnInvalidationStillFillsTheCache)
{
    auto tools = std::make_shared<FakeTools>();
    tools->executables = {QStringLiteral("/a/cursor-agent")};
    tools->gates.push_back(std::make_unique<QPromise<void>>());
    tools->gates.back()->start();
    auto resolver = makeResolver(tools, {QStringLiteral("/a/cursor-agent")});

    auto running = resolver->resolve(Id::cursor, Policy::useCache);
    resolver->invalidateCache();
    tools->gates.front()->finish();
    EXPECT_EQ(QCoro::waitFor(std::move(running))->version, QStringLiteral("1.0.0"));
    EXPECT_EQ(QCoro::waitFor(resolver->resolve(Id::cursor, Policy::useCache))->version,
              QStringLiteral("1.0.0"));
    EXPECT_EQ(tools->runsOf(QStringLiteral("/a/cursor-agent")), 1);
}

TEST(AgentBinaryResolver, ForgetsAToolWhoseFileWentAway)
{
    auto tools = std::make_shared<FakeTools>();
    tools->executables = {QStringLiteral("/a/grok")};
    tools->answers.insert(QStringLiteral("/a/grok"), printed("grok 1.0.40"));
    auto resolver = makeResolver(tools, {QStringLiteral("/a/grok")});
    ASSERT_TRUE(QCoro::waitFor(resolver->resolve(Id::grok, Policy::useCache)).has_value());

    tools->executables.clear();
    const AgentExecutableResolution gone =
        QCoro::waitFor(resolver->resolve(Id::grok, Policy::useCache));
    EXPECT_EQ(gone, std::unexpected(AgentExecutableResolutionError{Id::grok}));
    tools->executables = {QStringLiteral("/a/grok")};
    resolver->invalidateCache();
    EXPECT_TRUE(QCoro::waitFor(resolver->resolve(Id::grok, Policy::useCache)).has_value());
    EXPECT_EQ(tools->runsOf(QStringLiteral("/a/grok")), 2); // nothing was cached after the failure
}

TEST(AgentBinaryResolver, TriesCandidatesInOrderUntilOnePrintsAVersion)
{
    auto tools = std::make_shared<FakeTools>();
    const QStringList candidates{
        QStringLiteral("relative/opencode"), QStringLiteral("/1/opencode"),
        QStringLiteral("/2/opencode"),       QStringLiteral("/2/opencode"),
        QStringLiteral("/3/opencode"),       QStringLiteral("/4/opencode")};
    tools->executables = {QStringLiteral("/1/opencode"), QStringLiteral("/2/opencode"),
                          QStringLiteral("/3/opencode"), QStringLiteral("/4/opencode")};
    tools->answers.insert(QStringLiteral("/1/opencode"), printed("opencode 42"));
    tools->answers.insert(QStringLiteral("/2/opencode"),
                          printed("2.1.5", "", 1)); // exits non-zero
    tools->answers.insert(QStringLiteral("/3/opencode"), printed("", "opencode v2.1.6\n"));
    auto resolver = makeResolver(tools, candidates);

    const AgentExecutableResolution found =
        QCoro::waitFor(resolver->resolve(Id::opencode, Policy::useCache));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->invocationPath, QStringLiteral("/3/opencode"));
    EXPECT_EQ(found->version, QStringLiteral("2.1.6"));
    EXPECT_FALSE(tools->executableTests.contains(QStringLiteral("relative/opencode")));
    EXPECT_EQ(tools->runsOf(QStringLiteral("/2/opencode")), 1);
    EXPECT_EQ(tools->runsOf(QStringLiteral("/4/opencode")), 0);
}

TEST(AgentBinaryResolver, TheLoginShellAnswerComesFirst)
{
    auto tools = std::make_shared<FakeTools>();
    tools->executables = {QStringLiteral("/shell/claude"), QStringLiteral("/fixed/claude")};
    tools->answers.insert(QStringLiteral("/bin/usershell"),
                          printed("Welcome!\n__KESTRUNE_AGENT_PATH_BEGIN__\n/shell/claude\n"
                                  "__KESTRUNE_AGENT_PATH_END__\nbye\n"));
    tools->answers.insert(QStringLiteral("/shell/claude"), printed("2.1.500"));
    tools->answers.insert(QStringLiteral("/fixed/claude"), printed("2.1.400"));
    auto resolver =
        makeResolver(tools, {QStringLiteral("/fixed/claude")}, QStringLiteral("/bin/usershell"));
    EXPECT_EQ(QCoro::waitFor(resolver->resolve(Id::claudeCode, Policy::useCache))->invocationPath,
              QStringLiteral("/shell/claude"));
    const AgentExecutableProcessInvocation shellRun = tools->runs.first();
    EXPECT_EQ(shellRun.arguments.mid(0, 3),
              (QStringList{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c")}));
    EXPECT_TRUE(shellRun.arguments.at(3).contains(QStringLiteral("command -v claude;")));
    EXPECT_EQ(shellRun.timeout, 5.0);
}

TEST(AgentBinaryResolver, ReadsOnlyOneAbsolutePathBetweenTheMarkers)
{
    const QString begin = QStringLiteral("B");
    const QString end = QStringLiteral("E");
    struct Case
    {
        const char *output;
        std::optional<QString> path;
    };
    const Case cases[] = {
        {"noise\nB\n  /usr/bin/tool  \nE\nmore", QStringLiteral("/usr/bin/tool")},
        {"B\r\n/x/tool\r\nE\r\n", QStringLiteral("/x/tool")},
        {"B\n/x/tool\n/y/tool\nE\n", std::nullopt},
        {"B\n/x/tool\n", std::nullopt},
        {"B\nalias tool='x'\nE\n", std::nullopt},
        {" B\n/x/tool\nE\n", std::nullopt},
        {"B\n\nE\n", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            AgentBinaryResolver::delimitedAbsolutePath(QString::fromUtf8(c.output), begin, end),
            c.path)
            << c.output;
    }
}

TEST(AgentBinaryResolver, ResolvesSeveralAgentsAtOnce)
{
    auto tools = std::make_shared<FakeTools>();
    tools->executables = {QStringLiteral("/a/tool")};
    tools->answers.insert(QStringLiteral("/a/tool"), printed("9.9.9"));
    auto resolver = makeResolver(tools, {QStringLiteral("/a/tool")});
    EXPECT_TRUE(QCoro::waitFor(resolver->resolveAll({}, Policy::useCache)).isEmpty());
    const auto all = QCoro::waitFor(
        resolver->resolveAll({Id::codex, Id::grok, Id::codex}, Policy::forceRefresh));
    EXPECT_EQ(all.size(), 2);
    EXPECT_EQ(all.value(Id::grok)->provider, Id::grok);
}

TEST(AgentBinaryResolver, FindsAToolByNameInTheSearchFoldersAndRemembersIt)
{
    QTemporaryDir home;
    const QString first = home.filePath(QStringLiteral("first"));
    const QString second = home.filePath(QStringLiteral("second"));
    QDir().mkpath(first);
    test::writeFile(second + QStringLiteral("/mytool"), "#!/bin/sh\n");
    QFile::setPermissions(second + QStringLiteral("/mytool"), QFile::ReadOwner | QFile::ExeOwner);
    test::writeFile(first + QStringLiteral("/mytool"), "not executable");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("PATH"), first + u':' + second);

    auto resolver = AgentBinaryResolver::create();
    EXPECT_EQ(resolver->resolve(QStringLiteral("mytool"), environment),
              second + QStringLiteral("/mytool"));
    QFile::setPermissions(first + QStringLiteral("/mytool"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(resolver->resolve(QStringLiteral("mytool"), environment),
              second + QStringLiteral("/mytool"));
    EXPECT_EQ(resolver->resolve(QStringLiteral("absent-tool"), environment), std::nullopt);
}

TEST(AgentBinaryResolver, VerifiesARealFakeAgent)
{
    QTemporaryDir folder;
    const QString tool = folder.filePath(QStringLiteral("claude"));
    test::writeFile(
        tool, "#!/bin/sh\n"
              "[ \"$1\" = --version ] && [ \"$TERM\" = dumb ] && echo '2.1.400 (Claude Code)'\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto resolver = AgentBinaryResolver::create(
        QProcessEnvironment::systemEnvironment(), [] { return std::nullopt; },
        [](const QString &path) { return QFileInfo(path).isExecutable(); },
        [tool](const auto &, const auto &) { return QStringList{tool}; },
        [](AgentExecutableProcessInvocation invocation) {
            return AgentExecutableProcessRunner::run(std::move(invocation));
        });
    const AgentExecutableResolution found =
        QCoro::waitFor(resolver->resolve(Id::claudeCode, Policy::useCache));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->version, QStringLiteral("2.1.400"));
    EXPECT_EQ(found->launchEnvironment.value(QStringLiteral("PATH")).split(u':').first(),
              folder.path());
}
