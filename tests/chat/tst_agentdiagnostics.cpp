#include "chat/agentdiagnostics.h"
#include "core/kestrunelogger.h"
#include "support/testsupport.h"

#include <QDir>

#include <mutex>
#include <vector>

using namespace kestrune;
using namespace Qt::StringLiterals;

class RecordingSink : public DiagnosticsSink
{
public:
    void record(const DiagnosticsRecord &record) override
    {
        std::lock_guard lock(mutex);
        records.push_back(record);
    }
    std::mutex mutex;
    std::vector<DiagnosticsRecord> records;
};

class AgentDiagnosticsTest : public ::testing::Test
{
protected:
    void SetUp() override { KestruneLogger::installDiagnosticsSink(m_sink); }
    void TearDown() override { KestruneLogger::installDiagnosticsSink(nullptr); }

    const DiagnosticsRecord &only() const
    {
        EXPECT_EQ(m_sink->records.size(), 1u);
        return m_sink->records.back();
    }

    std::shared_ptr<RecordingSink> m_sink = std::make_shared<RecordingSink>();
};

TEST_F(AgentDiagnosticsTest, UtilityGenerationFailureRedactsTheHomeFolder)
{
    AgentDiagnostics::recordUtilityGenerationFailure(u"commit_message"_s, u"claude"_s, true,
                                                     u"cannot read "_s + QDir::homePath()
                                                         + u"/repo/.git"_s);
    const DiagnosticsRecord &record = only();
    EXPECT_EQ(record.level, DiagnosticsRecord::Level::error);
    EXPECT_EQ(record.category, u"agent"_s);
    EXPECT_EQ(record.message, u"utility generation failed kind=commit_message backend=claude "
                              u"warm=true error=cannot read ~/repo/.git"_s);
}

TEST_F(AgentDiagnosticsTest, BackendExitIsAnEventOrAnError)
{
    AgentDiagnostics::recordBackendExit(u"claude"_s, 0, true, u"ignored"_s);
    ASSERT_EQ(m_sink->records.size(), 1u);
    EXPECT_EQ(m_sink->records[0].level, DiagnosticsRecord::Level::event);
    EXPECT_EQ(m_sink->records[0].event, u"agent.backendStopped"_s);
    EXPECT_EQ(m_sink->records[0].category, u"agent"_s);
    EXPECT_EQ(m_sink->records[0].metadata,
              (QMap<QString, QString>{{u"backend"_s, u"claude"_s}, {u"exit"_s, u"0"_s}}));

    AgentDiagnostics::recordBackendExit(u"Codex"_s, -1, false);
    AgentDiagnostics::recordBackendExit(u"claude"_s, 9, false, u"uncaughtSignal"_s);
    ASSERT_EQ(m_sink->records.size(), 3u);
    EXPECT_EQ(m_sink->records[1].message, u"Codex backend exited unexpectedly exit=-1"_s);
    EXPECT_EQ(m_sink->records[2].message,
              u"claude backend exited unexpectedly exit=9 reason=uncaughtSignal"_s);
}

TEST_F(AgentDiagnosticsTest, StrandedTurn)
{
    AgentDiagnostics::recordStrandedTurn(u"OpenCode"_s, QDir::homePath() + u"/wt/feature"_s);
    EXPECT_EQ(only().message, u"OpenCode stream ended with a pending user interaction; the turn is "
                              u"stranded worktree=~/wt/feature"_s);
}
