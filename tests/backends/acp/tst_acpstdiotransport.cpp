#include "acptestsupport.h"

#include "agent/runtime/sessionlifecyclelog.h"
#include "backends/acp/acpjsonrpcmessagebuilder.h"
#include "chat/transcripttimestamp.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>

#include <thread>

using namespace kestrune;
using namespace std::chrono_literals;
using test::TransportRecorder;

static std::shared_ptr<TransportRecorder> recorder()
{
    return std::make_shared<TransportRecorder>();
}

static QList<int> idsOf(const QList<QJsonObject> &events)
{
    QList<int> ids;
    for (const QJsonObject &event : events)
        ids.append(event.value(u"id"_qs).toInt(-1));
    return ids;
}

static std::shared_ptr<SessionLifecycleLog> sessionLogIn(const QString &root)
{
    return std::make_shared<SessionLifecycleLog>(u"worktree"_qs, u"chat"_qs, u"acp"_qs,
                                                 QUuid::createUuid(), root,
                                                 SessionTranscriptWriter::RetentionPolicy{});
}

static int modeOf(const QString &path)
{
    struct stat info
    {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

static QString lifecycleText(const SessionLifecycleLog &log)
{
    return QString::fromUtf8(test::readFile(log.folderURL() + u"/lifecycle.log"_qs));
}

static bool lifecycleHas(const SessionLifecycleLog &log, const QString &text)
{
    return test::eventually([&] { return lifecycleText(log).contains(text); }, 10s);
}

TEST(ACPStdioTransport, DeliversEveryObjectInOrderBeforeTheTermination)
{
    const auto transport = ACPStdioTransport::create();
    const auto events = recorder();
    // A banner, two objects in one write, one across two writes, and one written just before
    // the exit.
    ASSERT_TRUE(test::startShell(*transport, events,
                                 uR"sh(printf 'banner line\n{"id":1}{"id":2}'; sleep 0.1
                                     printf '{"id":'; sleep 0.1; printf '3}\n'
                                     printf '{"id":4}'; exit 7)sh"_qs));
    ASSERT_TRUE(events->waitForTermination());
    EXPECT_EQ(idsOf(events->events()), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(events->eventsAtTermination(), 4);
    EXPECT_EQ(events->status(), 7);
    EXPECT_FALSE(transport->isRunning());
    EXPECT_TRUE(test::eventually([&] { return transport->waitForTermination().isFinished(); }));
}

TEST(ACPStdioTransport, GivesTheChildExactlyItsEnvironmentAndFolder)
{
    QTemporaryDir folder;
    const auto transport = ACPStdioTransport::create();
    const auto events = recorder();
    ASSERT_TRUE(test::startShell(
        *transport, events,
        uR"sh(printf '{"id":1,"cwd":"%s","home":"%s","x":"%s"}' )sh"
        R"sh("$(pwd -P)" "${HOME-unset}" "$ACP_X")sh"_qs,
        test::childEnvironment({{u"ACP_X"_qs, u"x y"_qs}}), folder.path()));
    const std::optional<QJsonObject> report = events->waitForID(1);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(u"cwd"_qs).toString(), QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_EQ(report->value(u"home"_qs).toString(), u"unset"_qs); // nothing inherited
    EXPECT_EQ(report->value(u"x"_qs).toString(), u"x y"_qs);
    EXPECT_TRUE(events->waitForTermination());
}

TEST(ACPStdioTransport, ExchangesWholeLinesWithTheFakeAgentFromManyThreads)
{
    QTemporaryDir folder;
    const QString inputLog = folder.filePath(u"input.log"_qs);
    const auto transport = ACPStdioTransport::create();
    const auto events = recorder();
    ASSERT_TRUE(transport->start(test::fakeAgentPath(), folder.path(), {},
                                 test::childEnvironment({{u"FAKE_ACP_INPUT_LOG"_qs, inputLog}}),
                                 events->eventHandler(), events->terminationHandler()));
    EXPECT_TRUE(transport->isRunning());

    const AgentJSONValue params = AgentJSONValue::object(
        {{u"clientInfo"_qs, AgentJSONValue::string(u"héllo € \"quoted\"\nline"_qs)}});
    const auto initialize = ACPJSONRPCMessageBuilder::request(
        AgentJSONValue::integer(1), ACPJSONRPCMethod::initialize, params);
    ASSERT_TRUE(transport->send(initialize->toJson()));
    const std::optional<QJsonObject> answer = events->waitForID(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(u"result"_qs)[u"protocolVersion"_qs].toInt(), 1);

    // Concurrent senders: every line arrives whole.
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&transport, t] {
            for (int i = 0; i < 50; ++i) {
                const auto cancel = ACPJSONRPCMessageBuilder::notification(
                    ACPJSONRPCMethod::sessionCancel,
                    AgentJSONValue::object(
                        {{u"sessionId"_qs,
                          AgentJSONValue::string(QString(500, QChar(u'a' + t)))}}));
                EXPECT_TRUE(transport->send(cancel->toJson()));
            }
        });
    }
    for (std::thread &sender : senders)
        sender.join();
    const auto prompt = ACPJSONRPCMessageBuilder::request(AgentJSONValue::integer(2),
                                                          ACPJSONRPCMethod::sessionPrompt);
    ASSERT_TRUE(transport->send(prompt->toJson()));
    ASSERT_TRUE(events->waitForID(2));

    const QList<QByteArray> lines = test::readFile(inputLog).split('\n');
    ASSERT_EQ(lines.size(), 1 + 200 + 1 + 1); // the last split is after the final line feed
    EXPECT_EQ(lines.front(), QJsonDocument(initialize->toJson()).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(lines.front().contains("h\xC3\xA9llo \xE2\x82\xAC")); // UTF-8 on one line
    for (qsizetype i = 1; i <= 200; ++i)
        EXPECT_TRUE(QJsonDocument::fromJson(lines.at(i)).isObject()) << i;

    transport->terminate();
    ASSERT_TRUE(events->waitForTermination());
    EXPECT_TRUE(
        test::eventually([&] { return transport->waitForTermination().isFinished(); }, 20s));
    EXPECT_EQ(transport->terminationFailure(), std::nullopt);
    const auto late = transport->send(prompt->toJson());
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().errorDescription(),
              u"Failed to write to agent stdin: ACP stdin unavailable"_qs);
}

TEST(ACPStdioTransport, RefusesSendsWithoutAChildAndReportsLaunchFailures)
{
    QTemporaryDir root;
    const auto transport = ACPStdioTransport::create();
    const auto log = sessionLogIn(root.path());
    transport->setSessionLog(log);
    const auto message = test::jsonObject(R"({"jsonrpc":"2.0","method":"x"})");

    const auto early = transport->send(message);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(),
              AgentError{AgentError::StdinWriteFailed{u"ACP stdin unavailable"_qs}});

    transport->terminate(); // nothing to stop: cleanup only
    EXPECT_FALSE(transport->isRunning());
    EXPECT_TRUE(lifecycleHas(*log, u"terminate-requested"_qs));
    EXPECT_TRUE(lifecycleText(*log).contains(u"wasRunning=false"_qs));

    const auto events = recorder();
    const auto launched = transport->start(root.filePath(u"no-such-agent"_qs), root.path(), {},
                                           test::childEnvironment(), events->eventHandler(),
                                           events->terminationHandler());
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().errorDescription(),
              u"Failed to launch agent process: No such file or directory"_qs);
    EXPECT_TRUE(lifecycleHas(*log, u"process-launch-failed"_qs));
    EXPECT_FALSE(transport->isRunning());
    EXPECT_FALSE(transport->send(message));
    EXPECT_EQ(events->status(), std::nullopt);
}

TEST(ACPStdioTransport, StopsOnceWhenOutputExceedsTheInboundLimit)
{
    struct Case
    {
        const char *name;
        QString script;
    };
    const QString big = QString(1990, u'x');
    const QString part = QString(590, u'x');
    const QList<Case> cases{
        {"one large chunk",
         uR"sh(printf '{"a":"%1"}'; printf '{"id":5}'; sleep 30)sh"_qs.arg(big)},
        {"two chunks that add up",
         uR"sh(printf '{"a":"%1'; sleep 0.2; printf '%1'; sleep 0.2; )sh"
         R"sh(printf '"}{"id":5}'; sleep 30)sh"_qs
             .arg(part)},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        const auto transport = ACPStdioTransport::create();
        const auto log = sessionLogIn(root.path());
        transport->setSessionLog(log);
        transport->setMaximumInboundMessageBytes(1024);
        const auto events = recorder();
        ASSERT_TRUE(test::startShell(*transport, events, c.script)) << c.name;
        ASSERT_TRUE(events->waitForTermination()) << c.name;
        const QList<AgentConversationImportError> failures = events->failures();
        ASSERT_EQ(failures.size(), 1) << c.name;
        EXPECT_EQ(failures.front().kind, AgentConversationImportError::Kind::tooLarge);
        EXPECT_EQ(failures.front().limitBytes, 1024);
        EXPECT_TRUE(events->events().isEmpty()) << c.name;
        EXPECT_TRUE(lifecycleHas(*log, u"intentional=true"_qs)) << c.name;
    }
}

TEST(ACPStdioTransport, KillsATreeThatIgnoresSIGTERM)
{
    const auto transport = ACPStdioTransport::create();
    const auto events = recorder();
    ASSERT_TRUE(test::startShell(*transport, events,
                                 uR"sh(trap '' TERM; sleep 60 & echo "{\"id\":1,\"pid\":$!}"
                                     while :; do sleep 1; done)sh"_qs));
    const std::optional<QJsonObject> report = events->waitForID(1);
    ASSERT_TRUE(report);
    const qint32 grandchild = report->value(u"pid"_qs).toInt();

    transport->terminate();
    const QFuture<void> stopped = transport->waitForTermination();
    EXPECT_TRUE(test::eventually([&] { return stopped.isFinished(); }, 20s));
    EXPECT_EQ(transport->terminationFailure(), std::nullopt); // all gone within 5 s
    EXPECT_TRUE(test::processGone(grandchild));
    ASSERT_TRUE(events->waitForTermination());
    EXPECT_EQ(events->status(), SIGKILL);
}

TEST(ACPStdioTransport, StopsWhatTheChildLeftBehindWhenItExits)
{
    const auto transport = ACPStdioTransport::create();
    const auto events = recorder();
    // The pause lets the process sampler see the grandchild before its parent goes.
    ASSERT_TRUE(
        test::startShell(*transport, events,
                         uR"sh(sleep 60 & echo "{\"id\":1,\"pid\":$!}"; sleep 1; exit 0)sh"_qs));
    const std::optional<QJsonObject> report = events->waitForID(1);
    ASSERT_TRUE(report);
    const qint32 grandchild = report->value(u"pid"_qs).toInt();
    ASSERT_TRUE(events->waitForTermination());
    EXPECT_EQ(events->status(), 0);
    EXPECT_TRUE(test::eventually([&] { return test::processGone(grandchild); }, 10s));
}

TEST(ACPStdioTransport, WritesATaggedOwnerOnlyTranscriptWithoutSessionTokens)
{
    QTemporaryDir root;
    const auto transport = ACPStdioTransport::create();
    const auto log = sessionLogIn(root.path());
    transport->setSessionLog(log);
    transport->setLifecycleBackendName(u"opencode"_qs);
    const auto events = recorder();
    ASSERT_TRUE(test::startShell(*transport, events,
                                 uR"sh(read line; echo '{"id":1}'; echo oops >&2; exit 3)sh"_qs));
    EXPECT_EQ(transport->debugLogPath(), log->detailsLogURL());
    ASSERT_TRUE(transport->send(test::jsonObject(
        R"({"id":1,"params":{"mcpServers":)"
        R"([{"url":"http://127.0.0.1:4100/mcp/S3CRET-t0ken"}]}})")));
    ASSERT_TRUE(events->waitForTermination());
    EXPECT_TRUE(lifecycleHas(*log, u"process-exited"_qs));
    const QString lifecycle = lifecycleText(*log);
    EXPECT_TRUE(lifecycle.contains(u"exitCode=3"_qs));
    EXPECT_TRUE(lifecycle.contains(u"intentional=false"_qs));
    EXPECT_TRUE(lifecycle.contains(u"backend=opencode"_qs));
    EXPECT_TRUE(lifecycle.contains(u"process-started"_qs));

    QString transcript;
    ASSERT_TRUE(test::eventually([&] {
        transcript = QString::fromUtf8(test::readFile(log->detailsLogURL()));
        return transcript.contains(u"[EXIT] code=3"_qs);
    }));
    QStringList tags;
    for (const QString &line : transcript.split(u'\n', Qt::SkipEmptyParts)) {
        const QString body = TranscriptTimestamp::strippingStamp(line);
        if (body != line)
            tags.append(body.section(u' ', 0, 0));
        else if (line.contains(u"[EXIT] "_qs))
            tags.append(u"[EXIT]"_qs);
    }
    EXPECT_TRUE(tags.contains(u"[STDIN]"_qs));
    EXPECT_TRUE(tags.contains(u"[STDOUT]"_qs) || tags.contains(u"[STDOUT-DRAIN]"_qs));
    EXPECT_TRUE(tags.contains(u"[STDERR]"_qs));
    EXPECT_TRUE(transcript.contains(u"/mcp/redacted"_qs));
    EXPECT_FALSE(transcript.contains(u"S3CRET"_qs));
    EXPECT_EQ(modeOf(log->detailsLogURL()), 0600);
    EXPECT_EQ(modeOf(log->folderURL()), 0700);
}

TEST(ACPStdioTransport, ReplacesEveryLineWhenPayloadsAreNotCaptured)
{
    const auto transport = ACPStdioTransport::create();
    transport->setCapturesPayloads(false);
    transport->setLifecycleBackendName(u"cursor"_qs);
    const auto events = recorder();
    ASSERT_TRUE(test::startShell(*transport, events,
                                 uR"sh(read line; echo '{"id":1}'; echo oops >&2)sh"_qs));
    const std::optional<QString> path = transport->debugLogPath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->contains(u"/sessions/_standalone/cursor-session-"_qs))
        << path->toStdString();
    ASSERT_TRUE(transport->send(test::jsonObject(R"({"secret":"text"})")));
    ASSERT_TRUE(events->waitForTermination());
    QStringList lines;
    ASSERT_TRUE(test::eventually([&] {
        lines = QString::fromUtf8(test::readFile(*path)).split(u'\n', Qt::SkipEmptyParts);
        return lines.size() >= 4; // stdin, stdout, stderr, exit
    }));
    for (const QString &line : lines)
        EXPECT_EQ(line.section(u' ', 1), u"[ACP import transport activity]"_qs)
            << line.toStdString();
}

TEST(ACPStdioTransport, RedactsSessionTokensOfToolServerURLs)
{
    EXPECT_EQ(ACPStdioTransport::redactingSessionTokens(
                  u"{\"url\":\"http://127.0.0.1:9/mcp/abc-DEF_1%20x?y=1\",\"p\":\"/mcp/\"}"_qs),
              u"{\"url\":\"http://127.0.0.1:9/mcp/redacted?y=1\",\"p\":\"/mcp/\"}"_qs);
    EXPECT_EQ(ACPStdioTransport::redactingSessionTokens(u"no tokens here"_qs),
              u"no tokens here"_qs);
}
