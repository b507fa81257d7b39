#include "core/buildissuepayload.h"
#include "core/cliactivityrecord.h"
#include "core/clihistoryentry.h"
#include "core/iso8601coding.h"
#include "support/testsupport.h"

#include <QJsonDocument>

using namespace kestrune;

static QStringList keysOf(const QJsonObject &object)
{
    return object.keys();
}

// --- Build issues ---

TEST(BuildIssuePayload, MinimalRecordRoundTrips)
{
    const QJsonObject json = test::jsonObject(R"({"severity":"warning","errorType":"compile","message":"m"})");
    const auto issue = BuildIssuePayload::fromJson(json);
    ASSERT_TRUE(issue) << issue.error().description().toStdString();
    EXPECT_EQ(issue->severity, BuildIssuePayload::Severity::warning);
    EXPECT_EQ(issue->filePath, std::nullopt);
    EXPECT_EQ(issue->hint, std::nullopt);
    EXPECT_EQ(issue->toJson(), json);
}

TEST(BuildIssuePayload, StrictFields)
{
    struct Case { const char *json; bool decodes; };
    const Case cases[] = {
        {R"({"severity":"Warning","errorType":"t","message":"m"})", false},
        {R"({"severity":"error","errorType":"t","message":"m","line":null})", true},
        {R"({"severity":"error","errorType":"t","message":"m","line":"3"})", false},
        {R"({"severity":"error","errorType":"t","message":"m","line":3.5})", false},
        {R"({"severity":"error","errorType":"t","message":"m","hint":{"title":"x"}})", false},
        {R"({"severity":"error","errorType":"t"})", false},
        {R"({"severity":"error","errorType":"t","message":"m","unknown":[1]})", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuildIssuePayload::fromJson(test::jsonObject(c.json)).has_value(), c.decodes) << c.json;
}

TEST(BuildIssuePayload, FullRecordRoundTripsAndComparesOptionals)
{
    const QJsonObject json = test::jsonObject(
        R"({"severity":"error","errorType":"linker","message":"m","filePath":"/a.swift","line":3,)"
        R"("column":0,"targetName":"App","language":"swift","hint":{"title":"t","suggestions":[]}})");
    const auto issue = BuildIssuePayload::fromJson(json);
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->toJson(), json);
    EXPECT_EQ(issue->hint->suggestions, QStringList());
    BuildIssuePayload withoutColumn = *issue;
    withoutColumn.column.reset();
    EXPECT_FALSE(withoutColumn == *issue);
}

// --- Activity records ---

static QJsonObject activityJson()
{
    return test::jsonObject(
        R"({"commandId":"c1","action":"build","detail":"d","projectPath":"/p","origin":"agent","pid":42,)"
        R"("startedAt":"2026-01-02T03:04:05.678Z","lastUpdatedAt":"2026-01-02T03:04:06Z","phase":"started",)"
        R"("cliVersion":"1.36.0","cliBuildHash":"abc","executablePath":"/bin/kestrune"})");
}

TEST(CLIActivityRecord, DecodesAndEncodesTheRequiredKeys)
{
    const auto record = CLIActivityRecord::fromJson(activityJson());
    ASSERT_TRUE(record) << record.error().description().toStdString();
    EXPECT_EQ(record->action, CLIActionKind::build);
    EXPECT_TRUE(record->isRunning());
    EXPECT_EQ(record->id(), "c1");
    EXPECT_EQ(keysOf(record->toJson()).size(), 12);
    EXPECT_EQ(record->toJson().value(QStringLiteral("lastUpdatedAt")).toString(), "2026-01-02T03:04:06.000Z");
    EXPECT_EQ(CLIActivityRecord::fromJson(record->toJson()), record);

    QJsonObject finished = activityJson();
    finished.insert(QStringLiteral("finishedAt"), QStringLiteral("2026-01-02T03:05:00Z"));
    EXPECT_FALSE(CLIActivityRecord::fromJson(finished)->isRunning());
    finished.insert(QStringLiteral("finishedAt"), QJsonValue::Null);
    EXPECT_TRUE(CLIActivityRecord::fromJson(finished)->isRunning());
}

TEST(CLIActivityRecord, FailuresNameTheCause)
{
    struct Case { const char *key; QJsonValue value; const char *message; };
    const Case cases[] = {
        {"action", QStringLiteral("deploy"), "Unsupported action: deploy"},
        {"startedAt", QStringLiteral("2026-01-02"), "Invalid ISO-8601 date: 2026-01-02"},
        {"finishedAt", QStringLiteral("soon"), "Invalid ISO-8601 date: soon"},
        {"startedAt", 12345, nullptr},
        {"pid", qint64(1) << 31, nullptr},
        {"phase", QStringLiteral("running"), nullptr},
    };
    for (const Case &c : cases) {
        QJsonObject json = activityJson();
        json.insert(QString::fromUtf8(c.key), c.value);
        const auto record = CLIActivityRecord::fromJson(json);
        ASSERT_FALSE(record) << c.key;
        EXPECT_EQ(record.error().path, QString::fromUtf8(c.key));
        if (c.message) {
            EXPECT_EQ(record.error().message, QString::fromUtf8(c.message));
        }
    }
}

TEST(CLIActivityRecord, OptionalEmptyTextDiffersFromAbsent)
{
    auto a = *CLIActivityRecord::fromJson(activityJson());
    auto b = a;
    b.latestMessage = QString();
    EXPECT_FALSE(a == b);
}

TEST(CLIActivitySnapshot, GeneratedAtIsLenient)
{
    const QDateTime expected = *ISO8601Coding::date(u"2026-01-02T03:04:05Z");
    const std::vector<std::pair<QJsonValue, std::optional<QDateTime>>> cases{
        {QStringLiteral("2026-01-02T03:04:05Z"), expected},
        {ReferenceDate::toSeconds(expected), expected},
        {QStringLiteral("garbage"), std::nullopt},
        {true, std::nullopt},
        {QJsonValue(QJsonValue::Undefined), std::nullopt},
    };
    for (const auto &[value, date] : cases) {
        QJsonObject json{{QStringLiteral("active"), QJsonArray{}}, {QStringLiteral("recent"), QJsonArray{}}};
        if (!value.isUndefined())
            json.insert(QStringLiteral("generatedAt"), value);
        const auto snapshot = CLIActivitySnapshot::fromJson(json);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->generatedAt, date);
    }
}

TEST(CLIActivitySnapshot, OneBadRecordFailsTheWhole)
{
    EXPECT_FALSE(CLIActivitySnapshot::fromJson(test::jsonObject(R"({"active":[]})")));
    const auto empty = CLIActivitySnapshot::fromJson(test::jsonObject(R"({"active":[],"recent":[]})"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->toJson(), test::jsonObject(R"({"active":[],"recent":[]})"));

    QJsonObject bad = activityJson();
    bad.remove(QStringLiteral("pid"));
    const QJsonObject json{{QStringLiteral("active"), QJsonArray{activityJson(), bad}},
                           {QStringLiteral("recent"), QJsonArray{}}};
    const auto snapshot = CLIActivitySnapshot::fromJson(json);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error().path, "active[1].pid");
    EXPECT_EQ(snapshot.error().kind, JsonError::Kind::missingKey);
}

// --- History entries ---

TEST(CLIHistoryEntry, MinimalEntryRoundTrips)
{
    const QByteArray line = R"({"time":0,"changeType":"deploy","projectPath":"/p"})";
    const auto entry = CLIHistoryEntry::fromLine(line);
    ASSERT_TRUE(entry) << entry.error().description().toStdString();
    EXPECT_EQ(entry->time, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(entry->changeType, "deploy");
    EXPECT_EQ(entry->metadata, std::nullopt);
    EXPECT_EQ(entry->toJson(), QJsonDocument::fromJson(line).object());
}

TEST(CLIHistoryEntry, FullEntryRoundTrips)
{
    const QJsonObject json = test::jsonObject(R"({
        "time": 123456.5, "changeType": "build_cycle", "projectPath": "/p", "branch": "main",
        "event": "TEST_FAILED", "origin": "agent",
        "metadata": {
            "action": "test", "projectId": "/p", "failureMessage": "f",
            "test": {"id": "T.t", "duration": 0.25, "failureMessage": "x", "filePath": "/f.swift", "lineNumber": 7},
            "counts": {"completed": 1, "total": 2, "passed": 0, "failed": 1, "skipped": 0},
            "log": {"level": "info", "message": "hello", "category": "c", "subsystem": "s"},
            "buildIssues": [{"severity": "error", "errorType": "compile", "message": "m"}],
            "appRegistryID": "r1",
            "companion": {"appPath": "/w.app", "appName": "W", "bundleId": "b", "watchUdid": "u",
                          "watchName": "n", "reason": "r"}
        }})");
    const auto entry = CLIHistoryEntry::fromJson(json);
    ASSERT_TRUE(entry) << entry.error().description().toStdString();
    EXPECT_EQ(entry->metadata->counts->failed, 1);
    EXPECT_EQ(entry->metadata->log->message, "hello");
    EXPECT_EQ(entry->toJson(), json);
    EXPECT_EQ(CLIHistoryEntry::fromJson(entry->toJson()), entry);
}

TEST(CLIHistoryEntry, PresenceRules)
{
    const auto withEmptyMetadata =
        CLIHistoryEntry::fromLine(R"({"time":1,"changeType":"config","projectPath":"/p","metadata":{}})");
    const auto withoutMetadata = CLIHistoryEntry::fromLine(R"({"time":1,"changeType":"config","projectPath":"/p"})");
    ASSERT_TRUE(withEmptyMetadata && withoutMetadata);
    EXPECT_EQ(withEmptyMetadata->metadata, CLIHistoryEventMetadata{});
    EXPECT_FALSE(*withEmptyMetadata == *withoutMetadata);

    const auto emptyIssues = CLIHistoryEntry::fromLine(
        R"({"time":1,"changeType":"c","projectPath":"/p","metadata":{"buildIssues":[],"appRegistryId":"x","action":null}})");
    ASSERT_TRUE(emptyIssues);
    EXPECT_EQ(emptyIssues->metadata->buildIssues, QList<BuildIssuePayload>());
    EXPECT_EQ(emptyIssues->metadata->appRegistryID, std::nullopt) << "key case matters";
    EXPECT_EQ(emptyIssues->metadata->action, std::nullopt);
}

TEST(CLIHistoryEntry, BadLinesFailWhole)
{
    const QByteArray lines[] = {
        "",
        "not json",
        "[1,2]",
        "\"text\"",
        R"({"changeType":"c","projectPath":"/p"})",
        R"({"time":"2026-01-02T03:04:05Z","changeType":"c","projectPath":"/p"})",
        R"({"time":1,"changeType":3,"projectPath":"/p"})",
        R"({"time":1,"changeType":"c"})",
        R"({"time":1,"changeType":"c","projectPath":"/p","metadata":[]})",
        R"({"time":1,"changeType":"c","projectPath":"/p","metadata":{"log":{"level":"info"}}})",
        R"({"time":1,"changeType":"c","projectPath":"/p","metadata":{"counts":{"total":"2"}}})",
        R"({"time":1,"changeType":"c","projectPath":"/p","metadata":{"test":{"lineNumber":1.5}}})",
        R"({"time":1,"changeType":"c","projectPath":"/p","metadata":{"buildIssues":[{"severity":"fatal","errorType":"t","message":"m"}]}})",
        R"({"time":1,"changeType":"c","projectPath":"/p","metadata":{"companion":{"appPath":7}}})",
        R"({"time":1e300,"changeType":"c","projectPath":"/p"})",
        "{\"time\":1,\"changeType\":\"c\",\"projectPath\":\"/p\xff\xfe\"}",
    };
    for (const QByteArray &line : lines)
        EXPECT_FALSE(CLIHistoryEntry::fromLine(line)) << line.toStdString();
}

TEST(CLIHistoryEntry, ErrorsCarryTheKeyPath)
{
    const auto entry = CLIHistoryEntry::fromLine(
        R"({"time":1,"changeType":"c","projectPath":"/p","metadata":{"buildIssues":[{"severity":"error","errorType":"t"}]}})");
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().path, "metadata.buildIssues[0].message");
    EXPECT_EQ(CLIHistoryEntry::fromLine("\xc3\x28").error().message, "not utf8");
}
