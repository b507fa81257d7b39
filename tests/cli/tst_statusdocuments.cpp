#include "cli/protocol/kestrunecontextjsonparser.h"
#include "cli/protocol/kestrunestatusjsonparser.h"
#include "core/iso8601coding.h"
#include "support/testsupport.h"

#include <QJsonDocument>

using namespace kestrune;

namespace {

// A complete status document; `command` is spliced in as the active command's extra keys.
QString statusDocument(const QString &command = {}, const QString &top = {})
{
    return QStringLiteral(R"({"projectPath": "/p", "branch": "main", "generatedAt": 0, "extra": 1,
        "activity": {"activeCommand": {"commandId": "c1", "action": "build", "origin": "agent",
            "detail": "Building App", "state": "running", "pid": 4242,
            "startedAt": "2026-01-02T03:04:05.678Z", "updatedAt": "12.5" %1}},
        "cycle": {"runningApp": {"id": "r", "shortId": "r1", "bundleId": "b", "scheme": "App",
            "launchType": "simulator", "status": "running", "launchTime": 1.25, "appPid": null}} %2})")
        .arg(command, top);
}

} // namespace

TEST(KestruneStatusJSONParser, DecodesTheWholeDocument)
{
    const auto snapshot = KestruneStatusJSONParser().parse(QStringLiteral("\n  ") + statusDocument() + QStringLiteral("\n\n"));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->projectPath, "/p");
    EXPECT_EQ(snapshot->branch, "main");
    EXPECT_EQ(snapshot->generatedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    const auto &command = *snapshot->activity.activeCommand;
    EXPECT_EQ(command.state, KestruneProjectStatusSnapshot::BuildState::running);
    EXPECT_EQ(command.pid, 4242);
    EXPECT_EQ(command.startedAt, ISO8601Coding::date(u"2026-01-02T03:04:05.678Z"));
    EXPECT_EQ(command.updatedAt, ReferenceDate::fromSeconds(12.5));
    EXPECT_EQ(command.finishedAt, std::nullopt);
    EXPECT_EQ(command.sourceProgram, std::nullopt);
    EXPECT_EQ(snapshot->cycle.activeRun, std::nullopt);
    EXPECT_EQ(snapshot->cycle.runningApp->appPid, std::nullopt);
    EXPECT_EQ(snapshot->cycle.runningApp->launchTime, ReferenceDate::fromSeconds(1.25));

    // What it writes reads back the same.
    const QString written = QString::fromUtf8(QJsonDocument(snapshot->toJson()).toJson());
    EXPECT_EQ(KestruneStatusJSONParser().parse(written), snapshot);

    const auto bare = KestruneStatusJSONParser().parse(QStringLiteral(
        R"({"projectPath": "/p", "branch": null, "generatedAt": "0", "activity": {}, "cycle": {}})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->branch, std::nullopt);
    EXPECT_EQ(bare->generatedAt, ReferenceDate::fromSeconds(0));
    EXPECT_EQ(bare->activity.activeCommand, std::nullopt);
}

TEST(KestruneStatusJSONParser, AnythingWrongGivesNone)
{
    const std::vector<QString> documents{
        QString(),
        QStringLiteral("   \n"),
        QStringLiteral("Building...\n") + statusDocument(),
        statusDocument() + QStringLiteral("\ndone"),
        statusDocument(QStringLiteral(R"(, "state": "Running")")),
        statusDocument(QStringLiteral(R"(, "state": "paused")")),
        statusDocument(QStringLiteral(R"(, "pid": 4294967296)")),
        statusDocument(QStringLiteral(R"(, "pid": 12.5)")),
        statusDocument(QStringLiteral(R"(, "startedAt": "2026-01-02")")),
        statusDocument(QStringLiteral(R"(, "startedAt": true)")),
        statusDocument(QStringLiteral(R"(, "startedAt": {})")),
        statusDocument(QStringLiteral(R"(, "finishedAt": "yesterday")")),
        statusDocument({}, QStringLiteral(R"(, "activity": null)")),
        QStringLiteral(R"({"projectPath": "/p", "generatedAt": 0, "cycle": {}})"),
        QStringLiteral("[1, 2]"),
    };
    for (const QString &document : documents)
        EXPECT_EQ(KestruneStatusJSONParser().parse(document), std::nullopt) << document.toStdString();

    // (The cases above override a key by repeating it; the last value counts.)
    EXPECT_TRUE(KestruneStatusJSONParser().parse(statusDocument(QStringLiteral(R"(, "finishedAt": "2026-01-02T03:04:05Z")"))));
}

TEST(KestruneContextJSONParser, FindsTheDocumentOrItsLine)
{
    using Payload = KestruneContextPayload;
    const std::vector<std::pair<QString, std::optional<Payload>>> cases{
        {"{\n  \"derivedDataPath\": \"/dd\",\n  \"other\": 1\n}\n", Payload{QStringLiteral("/dd")}},
        {"Resolving...\r\nstill going\n{\"derivedDataPath\": \"/dd\"}\n", Payload{QStringLiteral("/dd")}},
        {"{\"scheme\": \"A\"}\n{\"derivedDataPath\": \"/dd\"}", Payload{std::nullopt}},
        {"{\"derivedDataPath\": null}", Payload{std::nullopt}},
        {"text\n[1]\n\"s\"\n{\"derivedDataPath\": 5}\n{\"derivedDataPath\": \"/late\"}", Payload{QStringLiteral("/late")}},
        {"no json here\n", std::nullopt},
        {"  \n", std::nullopt},
    };
    for (const auto &[output, expected] : cases)
        EXPECT_EQ(KestruneContextJSONParser().parse(output), expected) << output.toStdString();
}
