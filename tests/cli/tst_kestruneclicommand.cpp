#include "cli/kestruneclicommand.h"
#include "cli/kestruneclierror.h"
#include "cli/kestruneexternalcommandrequest.h"
#include "cli/kestruneprocesstreeterminationerror.h"
#include "support/testsupport.h"

using namespace kestrune;

TEST(KestruneCLICommand, ArgumentVectors)
{
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    struct Case
    {
        KestruneCLICommand command;
        QStringList arguments;
        bool json;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {KestruneCLICommand::build, {a, b}, true, {"build", "a", "b", "--json"}},
        {KestruneCLICommand::status, {a}, true, {"status", "a"}},
        {KestruneCLICommand::logs, {"-j", "--device"}, true, {"logs", "-j", "--device"}},
        {KestruneCLICommand::test, {"--json", a}, true, {"test", "--json", "a"}},
        {KestruneCLICommand::build, {"--json"}, false, {"build", "--json"}},
        {KestruneCLICommand::build, {}, false, {"build"}},
        {KestruneCLICommand::command, {}, true, {"command", "--json"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(argumentsWith(c.command, c.arguments, c.json), c.expected) << c.expected.join(u' ').toStdString();
}

TEST(KestruneCLICommand, WordsRoundTripExactly)
{
    for (KestruneCLICommand command : allCases<KestruneCLICommand>())
        EXPECT_EQ(fromRawValue<KestruneCLICommand>(toRawValue(command)), command);
    EXPECT_EQ(allCases<KestruneCLICommand>().size(), 18u);
    EXPECT_EQ(fromRawValue<KestruneCLICommand>(u"Build"), std::nullopt);
}

TEST(KestruneCLIError, Descriptions)
{
    const QString command = QStringLiteral("/usr/bin/kestrune build --json");
    const std::vector<std::pair<KestruneCLIError, QString>> cases{
        {KestruneCLIError::failedToLaunch(command, QStringLiteral("No such file or directory")),
         "Failed to launch command '/usr/bin/kestrune build --json': No such file or directory"},
        {KestruneCLIError::timedOut(command, 30), "Command '/usr/bin/kestrune build --json' timed out after 30.0 seconds."},
        {KestruneCLIError::timedOut(command, 2.5), "Command '/usr/bin/kestrune build --json' timed out after 2.5 seconds."},
        {KestruneCLIError::timedOut(command, 0.25), "Command '/usr/bin/kestrune build --json' timed out after 0.25 seconds."},
        {KestruneCLIError::cancelled(command), "Command '/usr/bin/kestrune build --json' was cancelled."},
        {KestruneCLIError::binaryNotFound(),
         "Kestrune CLI binary was not found. Install kestrune or provide a custom binary URL."},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(error.description(), text);
    EXPECT_EQ(commandString(QStringLiteral("/usr/bin/xcrun"), {"simctl", "list", "two words"}),
              "/usr/bin/xcrun simctl list two words");
}

TEST(KestruneExternalCommandRequest, CancelArgumentsAndStopErrors)
{
    EXPECT_EQ(KestruneExternalCommandRequest::cancel(512, QStringLiteral("a local build starts")).arguments(),
              (QStringList{"cancel-external", "--pid", "512", "--reason", "a local build starts"}));
    using Error = KestruneProcessTreeTerminationError;
    EXPECT_EQ((Error{Error::Kind::invalidPID, 0}).description(), "Cannot stop process 0: invalid PID.");
    EXPECT_EQ((Error{Error::Kind::permissionDenied, 7}).description(), "Cannot stop process 7: permission denied.");
    EXPECT_EQ((Error{Error::Kind::signalFailed, 7, 22}).description(), "Cannot stop process 7: kill failed with errno 22.");
}
