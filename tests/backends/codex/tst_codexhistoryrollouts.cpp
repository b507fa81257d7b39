#include "backends/codex/codexsessionhistoryprovider.h"
#include "core/zstdcodec.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

using Provider = CodexSessionHistoryProvider;
using Kind = CodexResumeInspection::Kind;
using Snapshot = AgentStreamEvent::ContextSnapshot;

QByteArray lines(std::initializer_list<const char *> records)
{
    QByteArray text;
    for (const char *record : records)
        text += QByteArray(record) + '\n';
    return text;
}

QByteArray compressed(const QByteArray &text)
{
    return ZstdCodec().compress(text).value();
}

const char *meta(const char *tools)
{
    static QByteArray line;
    line = QByteArray(R"({"type":"session_meta","payload":{"id":"s","dynamic_tools":)") + tools
           + "}}";
    return line.constData();
}

} // namespace

TEST(CodexRollouts, RolloutsAreFoundByTheirExactSessionSuffix)
{
    QTemporaryDir root;
    const QString day = root.filePath(u"2026/01/02/"_qs);
    test::writeFile(day + u"rollout-2026-01-02T10-00-00-xabc.jsonl"_qs, "{}\n");
    test::writeFile(day + u"rollout-2026-01-02T10-00-00-abc.jsonl.zst"_qs, compressed("{}\n"));
    test::writeFile(day + u"rollout-2026-01-02T10-00-00-abc.jsonl"_qs, "{}\n");
    test::writeFile(day + u"rollout-2026-01-02T11-00-00-only.jsonl.zst"_qs, compressed("{}\n"));
    test::writeFile(day + u".rollout-hidden-secret.jsonl"_qs, "{}\n");

    EXPECT_EQ(Provider::locateRolloutFile(u"abc"_qs, root.path()),
              day + u"rollout-2026-01-02T10-00-00-abc.jsonl"_qs);
    EXPECT_EQ(Provider::locateRolloutFile(u"only"_qs, root.path()),
              day + u"rollout-2026-01-02T11-00-00-only.jsonl.zst"_qs);
    EXPECT_EQ(Provider::locateRolloutFile(u"bc"_qs, root.path()), std::nullopt);
    EXPECT_EQ(Provider::locateRolloutFile(u"secret"_qs, root.path()), std::nullopt);
    EXPECT_EQ(Provider::locateRolloutFile(u"abc"_qs, root.filePath(u"missing"_qs)), std::nullopt);
}

TEST(CodexRollouts, ResumeInspectionReadsTheFirstSessionMetadata)
{
    QTemporaryDir root;
    const struct
    {
        const char *name;
        QByteArray contents;
        CodexResumeInspection expected;
    } cases[] = {
        {"legacy", lines({"not json", meta(R"([{"name":"kestrune_plan"}])")}),
         {Kind::requiresMigration}},
        {"nested", lines({meta(R"([{"spec":{"tools":[{"name":"ask_user"}]}}])")}),
         {Kind::requiresMigration}},
        {"current", lines({meta(R"([{"name":"kestrune_ask_user"}])")}), {Kind::safe}},
        {"no-tools", lines({R"({"type":"session_meta","payload":{"id":"s"}})"}), {Kind::safe}},
        {"first-wins", lines({meta("[]"), meta(R"([{"name":"plan"}])")}), {Kind::safe}},
        {"empty", {}, {Kind::unknown, u"Codex rollout has no readable session metadata"_qs}},
        {"not-utf8", "{\"type\":\"session_meta\",\"payload\":{\"x\":\"\xff\"}}\n",
         {Kind::unknown, u"Codex rollout could not be read"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root.filePath(QString::fromLatin1(c.name) + u"-s.jsonl"_qs);
        test::writeFile(path, c.contents);
        EXPECT_EQ(Provider::resumeInspection(path), c.expected);
    }

    const QString compressedPath = root.filePath(u"sub/rollout-z.jsonl.zst"_qs);
    test::writeFile(compressedPath, compressed(lines({meta(R"([{"name":"kestrune_update_tasks"}])")})));
    EXPECT_EQ(Provider::resumeInspection(compressedPath), CodexResumeInspection{Kind::requiresMigration});
    test::writeFile(root.filePath(u"sub/rollout-corrupt.jsonl.zst"_qs), "not zstd at all");
    EXPECT_EQ(Provider::resumeInspectionForSession(u"corrupt"_qs, root.filePath(u"sub"_qs)),
              (CodexResumeInspection{Kind::unknown, u"Codex rollout could not be read"_qs}));
    EXPECT_EQ(Provider::resumeInspectionForSession(u"gone"_qs, root.path()),
              CodexResumeInspection{Kind::notFound});
}

TEST(CodexRollouts, ContextComesFromTheLatestUsableTokenCount)
{
    QTemporaryDir root;
    const QByteArray rollout = lines({
        meta("[]"),
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":100},"model_context_window":1000}}})",
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":200},"model_context_window":2000}}})",
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":300},"model_context_window":0}}})",
        R"({"type":"event_msg","payload":{"type":"token_count","info":null}})",
        R"({"type":"response_item","payload":{"type":"message"}})",
    });
    test::writeFile(root.filePath(u"a/rollout-plain.jsonl"_qs), rollout);
    test::writeFile(root.filePath(u"b/rollout-packed.jsonl.zst"_qs), compressed(rollout));
    test::writeFile(root.filePath(u"c/rollout-none.jsonl"_qs), lines({meta("[]")}));

    EXPECT_EQ(Provider::rolloutContextSnapshot(u"plain"_qs, root.path()), (Snapshot{200, 2000}));
    EXPECT_EQ(Provider::rolloutContextSnapshot(u"packed"_qs, root.path()), (Snapshot{200, 2000}));
    EXPECT_EQ(Provider::rolloutContextSnapshot(u"none"_qs, root.path()), std::nullopt);
    EXPECT_EQ(Provider::rolloutContextSnapshot(u"missing"_qs, root.path()), std::nullopt);
    EXPECT_EQ(Provider::rolloutContextSnapshot(std::nullopt, root.path()), std::nullopt);
}
