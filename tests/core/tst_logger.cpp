#include "core/diagnosticsrecord.h"
#include "core/kestrunelogger.h"
#include "core/userpathredaction.h"
#include "support/testsupport.h"

#include <QDir>

#include <mutex>
#include <vector>

using namespace kestrune;

static QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

TEST(DiagnosticsRecord, LineForms)
{
    const DiagnosticsRecord warning{at(2026, 1, 2, 3, 4, 5), DiagnosticsRecord::Level::warning,
                                    QStringLiteral("appStore"), std::nullopt,
                                    QStringLiteral("Disk full"), {}};
    EXPECT_EQ(warning.line(), "2026-01-02T03:04:05Z level=warning category=appStore message=Disk full");

    const DiagnosticsRecord event{at(2026, 1, 2, 3, 4, 5), DiagnosticsRecord::Level::event,
                                  QStringLiteral("lifecycle"), QStringLiteral("app.launched"), std::nullopt,
                                  {{QStringLiteral("version"), QStringLiteral("1.2")},
                                   {QStringLiteral("build"), QStringLiteral("45")},
                                   {QStringLiteral("pid"), QStringLiteral("99")}}};
    EXPECT_EQ(event.line(), "2026-01-02T03:04:05Z level=event category=lifecycle event=app.launched "
                            "build=45 pid=99 version=1.2");

    DiagnosticsRecord multiline = warning;
    multiline.message = QStringLiteral("a\r\nb\nc\rd");
    multiline.category = QStringLiteral("cat\negory");
    multiline.metadata = {{QStringLiteral("k"), QStringLiteral("x\ny")}};
    EXPECT_EQ(multiline.line(), "2026-01-02T03:04:05Z level=warning category=cat\negory message=a b c d k=x y");

    DiagnosticsRecord empty = warning;
    empty.message = QString();
    EXPECT_EQ(empty.line(), "2026-01-02T03:04:05Z level=warning category=appStore message=");
}

class CollectingSink : public DiagnosticsSink
{
public:
    void record(const DiagnosticsRecord &record) override
    {
        std::lock_guard lock(mutex);
        records.push_back(record);
        if (onRecord)
            onRecord();
    }
    std::mutex mutex;
    std::vector<DiagnosticsRecord> records;
    std::function<void()> onRecord;
};

class LoggerTest : public ::testing::Test
{
protected:
    void TearDown() override { KestruneLogger::installDiagnosticsSink(nullptr); }
};

TEST_F(LoggerTest, UpperLevelsAndEventsReachTheSink)
{
    auto sink = std::make_shared<CollectingSink>();
    KestruneLogger::installDiagnosticsSink(sink);
    int produced = 0;
    const KestruneLogger &logger = KestruneLogger::appStore();
    logger.debug([&] { ++produced; return QStringLiteral("debug"); });
    logger.info(QStringLiteral("info"));
    logger.notice(QStringLiteral("notice"));
    logger.warning(QStringLiteral("w"));
    logger.error([] { return QStringLiteral("e"); });
    logger.fault(QStringLiteral("f"));
    KestruneLogger::event(QStringLiteral("app.launched"), QStringLiteral("lifecycle"),
                          {{QStringLiteral("pid"), QStringLiteral("1")}});

    EXPECT_EQ(produced, 0) << "a disabled debug message is never produced";
    ASSERT_EQ(sink->records.size(), 4u);
    EXPECT_EQ(sink->records[0].level, DiagnosticsRecord::Level::warning);
    EXPECT_EQ(sink->records[0].category, "appStore");
    EXPECT_EQ(sink->records[0].message, std::optional<QString>(QStringLiteral("w")));
    EXPECT_EQ(sink->records[1].level, DiagnosticsRecord::Level::error);
    EXPECT_EQ(sink->records[2].level, DiagnosticsRecord::Level::fault);
    EXPECT_EQ(sink->records[3].level, DiagnosticsRecord::Level::event);
    EXPECT_EQ(sink->records[3].event, std::optional<QString>(QStringLiteral("app.launched")));
    EXPECT_EQ(sink->records[3].message, std::nullopt);
    EXPECT_EQ(sink->records[3].category, "lifecycle");
}

TEST_F(LoggerTest, SinkRunsOutsideTheLock)
{
    auto first = std::make_shared<CollectingSink>();
    auto second = std::make_shared<CollectingSink>();
    first->onRecord = [&] { KestruneLogger::installDiagnosticsSink(second); };
    KestruneLogger::installDiagnosticsSink(first);

    KestruneLogger::git().warning(QStringLiteral("one")); // replaces the sink from inside record()
    KestruneLogger::git().warning(QStringLiteral("two"));
    EXPECT_EQ(first->records.size(), 1u);
    EXPECT_EQ(second->records.size(), 1u);

    KestruneLogger::installDiagnosticsSink(nullptr);
    KestruneLogger::git().warning(QStringLiteral("dropped"));
    EXPECT_EQ(second->records.size(), 1u);
}

TEST(Redaction, ReplacesTheHomeOnlyAsAWholePath)
{
    const QString home = QStringLiteral("/Users/alice");
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("/Users/alice/Projects/App"), QStringLiteral("~/Projects/App")},
        {QStringLiteral("/Users/alice"), QStringLiteral("~")},
        {QStringLiteral("cd /Users/alice && ls"), QStringLiteral("cd ~ && ls")},
        {QStringLiteral("/Users/alice2/x"), QStringLiteral("/Users/alice2/x")},
        {QStringLiteral("/Users/alice.old"), QStringLiteral("/Users/alice.old")},
        {QStringLiteral("/Users/alice-x"), QStringLiteral("/Users/alice-x")},
        {QStringLiteral("/private/Users/alice"), QStringLiteral("/private/Users/alice")},
        {QStringLiteral("file:///Users/alice/x"), QStringLiteral("file:///Users/alice/x")},
        {QStringLiteral("/users/alice/x"), QStringLiteral("/users/alice/x")},
    };
    for (const auto &[input, expected] : cases) {
        EXPECT_EQ(redactingUserPath(input, home), expected);
        EXPECT_EQ(redactingUserPath(input, home + u'/'), expected);
    }
    EXPECT_EQ(redactingUserPath(QStringLiteral("/Users/alice/x"), QStringLiteral("/")), "/Users/alice/x");
    EXPECT_EQ(redactingUserPath(QStringLiteral("/a.b+c/x"), QStringLiteral("/a.b+c")), "~/x")
        << "metacharacters in the home match literally";
    EXPECT_EQ(redactingUserPath(QDir::homePath() + QStringLiteral("/x")), "~/x");
}
