#include "cli/kestruneclibinaryresolver.h"
#include "cli/kestrunecliservice.h"
#include "cli/processcommandexecutor.h"
#include "core/childprocess.h"
#include "cli/printers.h"
#include "support/standinfixture.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>

using namespace kestrune;

namespace {

using Error = KestruneProcessTreeTerminationError;

class ExternalStopTest : public ::testing::Test
{
protected:
    // The stand-in started the way another program would, noting its pid.
    std::shared_ptr<ChildProcess> startTool(const QByteArray &steps)
    {
        standIn.script(R"([{"match": [], "steps": )" + steps + "}]");
        QFile::remove(standIn.filePath(QStringLiteral("tool.pid")));
        ProcessLaunch launch;
        launch.program = test::StandInFixture::executable();
        launch.arguments = {QStringLiteral("build")};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(standIn.environment());
        launch.environment = environment;
        launch.standardOutput = launch.standardError = ProcessLaunch::Channel::null;
        auto child = ChildProcess::start(launch);
        EXPECT_TRUE(child.has_value());
        standIn.waitForFile(QStringLiteral("tool.pid"));
        return *child;
    }

    test::StandInFixture standIn;
    KestruneCLIService service{std::make_shared<ProcessCommandExecutor>(),
                               std::make_shared<KestruneCLIBinaryResolver>(QStringLiteral("/nonexistent"),
                                                                           standIn.environment()),
                               {}, {}};
    const QDateTime commandStart = QDateTime::currentDateTimeUtc();
};

} // namespace

TEST_F(ExternalStopTest, RefusesInvalidPidsAndAcceptsGoneProcesses)
{
    EXPECT_EQ(service.stopExternalCommand(0, commandStart).error().description(), "Cannot stop process 0: invalid PID.");
    EXPECT_EQ(service.stopExternalCommand(-4, commandStart).error(), (Error{Error::Kind::invalidPID, -4}));

    auto ended = startTool(R"([{"pidFile": "tool.pid"}])");
    ended->finished().waitForFinished();
    EXPECT_TRUE(service.stopExternalCommand(ended->pid(), commandStart).has_value());
}

TEST_F(ExternalStopTest, StopsTheToolGentlyOrAfterTheWatch)
{
    auto polite = startTool(R"([{"pidFile": "tool.pid"}, {"sleep": 60}])");
    EXPECT_TRUE(service.stopExternalCommand(polite->pid(), commandStart).has_value());
    EXPECT_EQ(polite->finished().result(), (ProcessExit{ProcessExit::Reason::signalled, SIGTERM}));

    auto stubborn = startTool(R"([{"ignoreTerm": true}, {"pidFile": "tool.pid"}, {"sleep": 60}])");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(service.stopExternalCommand(stubborn->pid(), commandStart).has_value());
    EXPECT_GE(clock.elapsed(), 190);
    EXPECT_EQ(stubborn->finished().result(), (ProcessExit{ProcessExit::Reason::signalled, SIGKILL}));
}

TEST_F(ExternalStopTest, RefusesAPidThatNoLongerBelongsToTheCommand)
{
    // The process holding the pid started an hour after the recorded command: the pid was reused.
    auto later = startTool(R"([{"pidFile": "tool.pid"}, {"sleep": 60}])");
    const auto refused = service.stopExternalCommand(later->pid(), commandStart.addSecs(-3600));
    EXPECT_EQ(refused.error(), (Error{Error::Kind::notTheRecordedCommand, later->pid()}));
    EXPECT_EQ(refused.error().description(),
              "Cannot stop process " + QString::number(later->pid()) + ": it no longer runs the recorded command.");
    EXPECT_TRUE(later->isRunning());
    later->stopTree(std::chrono::milliseconds(0));

    // A process of another program under the recorded pid is not the tool.
    ProcessLaunch sleeper;
    sleeper.program = QStringLiteral("/bin/sleep");
    sleeper.arguments = {QStringLiteral("30")};
    auto unrelated = *ChildProcess::start(sleeper);
    EXPECT_EQ(service.stopExternalCommand(unrelated->pid(), commandStart).error().kind, Error::Kind::notTheRecordedCommand);
    EXPECT_TRUE(unrelated->isRunning());
    unrelated->stopTree(std::chrono::milliseconds(0));
}
