#include "session/agentsession.h"

#include <gtest/gtest.h>

namespace kestrune::test {
namespace {

using Session = AgentSession;

TEST(SessionActivityText, AgentTextBecomesOnePlainLine)
{
    const struct
    {
        QString text;
        std::optional<QString> plain;
    } cases[] = {
        {QStringLiteral("**Reading** `notes.txt`"), QStringLiteral("Reading notes.txt")},
        {QStringLiteral("**Read**ing [the docs](https://example.com)"),
         QStringLiteral("Reading the docs")},
        {QStringLiteral("a\nb"), QStringLiteral("a b")},
        {QStringLiteral("# Step\n\n- one\n- two"), QStringLiteral("Step one two")},
        {QStringLiteral("  \n \n"), std::nullopt},
        {QStringLiteral("**"), QStringLiteral("**")},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(Session::plainActivityStatus(entry.text), entry.plain) << entry.text.toStdString();
}

TEST(SessionActivityText, SlashCommandsAreNamedOnlyWhenRecognised)
{
    const QStringList compact{QStringLiteral("compact")};
    EXPECT_EQ(Session::localCommandActivity(QStringLiteral("  /Compact now"), compact),
              QStringLiteral("Running /Compact\u2026"));
    EXPECT_FALSE(Session::localCommandActivity(QStringLiteral("/ compact"), compact));
    EXPECT_FALSE(Session::localCommandActivity(QStringLiteral("/compact"), {}));
    EXPECT_EQ(Session::leadingSlashCommandName(QStringLiteral("/review please")),
              QStringLiteral("review"));
    EXPECT_FALSE(Session::leadingSlashCommandName(QStringLiteral("hello")));
    EXPECT_FALSE(Session::leadingSlashCommandName(QStringLiteral("/")));
}

TEST(SessionActivityText, TaskStatusesNormalise)
{
    using Status = Session::TaskPanelStatus;
    EXPECT_EQ(Session::normalizedTaskStatus(QStringLiteral("In_Progress")), Status::inProgress);
    EXPECT_EQ(Session::normalizedTaskStatus(QStringLiteral("active")), Status::inProgress);
    EXPECT_EQ(Session::normalizedTaskStatus(QStringLiteral("DONE")), Status::completed);
    EXPECT_EQ(Session::normalizedTaskStatus(QStringLiteral("finished")), Status::completed);
    EXPECT_EQ(Session::normalizedTaskStatus(QStringLiteral("blocked")), Status::pending);
}

} // namespace
} // namespace kestrune::test
