#include "agent/agentmessageorigin.h"
#include "support/testsupport.h"

using namespace kestrune;

static FixIssuesPayload::Issue issue(const QString &severity)
{
    return {severity, "message", std::nullopt, std::nullopt};
}

TEST(MessageOrigins, EveryCaseRoundTrips)
{
    const AgentMessageOrigin origins[] = {
        AgentMessageOrigin::fixIssues(FixIssuesPayload{
            FixIssuesPayload::Presentation::list, "Fix", "babysit_fix", "T/test()",
            {{"error", "m", "a.swift:3", "/p/a.swift:3"}, issue("warning")}}),
        AgentMessageOrigin::reviewComments({{{"a.swift", 12, "why?"}, {"b.swift", {}, "ok"}}}),
        AgentMessageOrigin::questionAnswer({{{"Which?", "This"}}}),
        AgentMessageOrigin::crowd({"Lead", CrowdMessagePayload::Kind::result, "Pod result"}),
        AgentMessageOrigin::internalPlumbing(),
    };
    for (const AgentMessageOrigin &origin : origins) {
        const auto back = AgentMessageOrigin::fromJson(origin.toJson());
        ASSERT_TRUE(back) << back.error().description().toStdString();
        EXPECT_EQ(*back, origin);
        EXPECT_EQ(origin.isInternalPlumbing(),
                  origin.kind() == AgentMessageOrigin::Kind::internalPlumbing);
    }
}

TEST(MessageOrigins, WrittenShape)
{
    const auto single = FixIssuesPayload::single(issue("error"), std::nullopt, std::nullopt,
                                                 std::nullopt);
    EXPECT_EQ(AgentMessageOrigin::fixIssues(single).toJson(),
              test::jsonObject(R"({"fixIssues":{"_0":{"presentation":"single",)"
                               R"("issues":[{"severity":"error","message":"message"}]}}})"));
    EXPECT_EQ(AgentMessageOrigin::internalPlumbing().toJson(),
              test::jsonObject(R"({"internalPlumbing":{}})"));

    // A null optional reads as absent, and is not written back.
    const auto comments = AgentMessageOrigin::fromJson(
        test::jsonObject(R"({"reviewComments":{"_0":{"comments":)"
                         R"([{"filePath":"a","lineNumber":null,"body":"b"}]}}})"));
    ASSERT_TRUE(comments);
    EXPECT_FALSE(std::get<ReviewCommentsPayload>(comments->value).comments[0].lineNumber);
    EXPECT_EQ(comments->toJson(),
              test::jsonObject(R"({"reviewComments":{"_0":{"comments":)"
                               R"([{"filePath":"a","body":"b"}]}}})"));

    // Payloads differing only in an absent versus a present title differ.
    auto titled = single;
    titled.title = QString();
    EXPECT_NE(AgentMessageOrigin::fixIssues(single), AgentMessageOrigin::fixIssues(titled));
}

TEST(MessageOrigins, PayloadRefusals)
{
    const char *const refused[] = {
        R"({"fixIssues":{"_0":{"presentation":"grid","issues":[]}}})",
        R"({"fixIssues":{"_0":{"presentation":"single"}}})",
        R"({"fixIssues":{"_0":{"presentation":"list","issues":[{"severity":"error"}]}}})",
        R"({"reviewComments":{"_0":{"comments":[{"filePath":"a","lineNumber":1.5,"body":"b"}]}}})",
        R"({"questionAnswer":{"_0":{"items":[{"question":"q","answer":null}]}}})",
        R"({"crowd":{"_0":{"author":"A","kind":"Result","source":"s"}}})",
        R"({"crowd":{"_0":null}})",
    };
    for (const char *json : refused)
        EXPECT_FALSE(AgentMessageOrigin::fromJson(test::jsonObject(json))) << json;
}

TEST(MessageOrigins, DerivedValues)
{
    FixIssuesPayload fix{FixIssuesPayload::Presentation::list, {}, {}, {},
                         {issue("error"), issue("warning"), issue("Error"), issue("warning ")}};
    EXPECT_EQ(fix.errorCount(), 1);
    EXPECT_EQ(fix.warningCount(), 1);

    const struct
    {
        QList<ReviewCommentsPayload::Comment> comments;
        qsizetype files;
        QString summary;
    } reviews[] = {
        {{}, 0, "0 comments, 0 files"},
        {{{"a", 1, "x"}}, 1, "1 comment, 1 file"},
        {{{"a", 1, "x"}, {"a", 2, "y"}, {"b", {}, "z"}}, 2, "3 comments, 2 files"},
        {{{"a", 1, "x"}, {"A", 1, "x"}}, 2, "2 comments, 2 files"},
    };
    for (const auto &r : reviews) {
        const ReviewCommentsPayload payload{r.comments};
        EXPECT_EQ(payload.fileCount(), r.files);
        EXPECT_EQ(payload.summary(), r.summary);
    }

    EXPECT_EQ(QuestionAnswerPayload({{{"Q1", "A1"}}}).prose(), "Q: Q1\nA: A1");
    EXPECT_EQ(QuestionAnswerPayload({{{"Q1", "A1"}, {"Q2", "A2"}}}).prose(),
              "Q: Q1\nA: A1\n\nQ: Q2\nA: A2");
    EXPECT_EQ(QuestionAnswerPayload().prose(), "");

    const struct
    {
        QString name;
        int slot;
    } slotCases[] = {
        {"", 0}, {"A", 0}, {"B", 1}, {"abc", 4}, {QString(QChar(0xE9)), 3},
        {QStringLiteral("e\u0301"), 0}, {"Builder", 1}, {"Lead", 4}, {"Ada", 2},
        {QString::fromUcs4(U"\U0001F600"), int(0x1F600 % 5)},
    };
    for (const auto &s : slotCases)
        EXPECT_EQ(CrowdMessagePayload::colorSlot(s.name), s.slot) << s.name.toStdString();
    EXPECT_EQ((CrowdMessagePayload{"Lead", CrowdMessagePayload::Kind::message, "x"}.colorSlot()),
              4);
}
