#include "session/sessiontestsupport.h"

#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace kestrune::test {

bool settles(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

SessionFixture::SessionFixture()
{
    log = std::make_shared<SessionLifecycleLog>(
        QStringLiteral("worktree"), std::nullopt, QStringLiteral("code"), QUuid::createUuid(),
        logRoot.path(), SessionTranscriptWriter::RetentionPolicy::defaultPolicy());
    session = std::make_unique<AgentSession>(backend, QUuid::createUuid(), nullptr, tools.get(),
                                             nullptr, AgentExecutionPolicy::interactive);
    session->lifecycleLog = log;
}

SessionFixture::~SessionFixture()
{
    // Lets a start that a failed test left held run out, so no pool thread stays blocked, and
    // writes the session's last lines before their folder is removed.
    backend->releaseStarts(100);
    session.reset();
    SessionLifecycleLog::waitForQueuedLines();
}

AgentBackendConfiguration SessionFixture::configuration() const
{
    AgentBackendConfiguration configuration;
    configuration.workingDirectory = logRoot.path();
    configuration.model = QStringLiteral("model-a");
    configuration.permissionMode = QStringLiteral("default");
    return configuration;
}

void SessionFixture::startSession(AgentBackendConfiguration configuration)
{
    session->configureInBackground(std::move(configuration));
    ASSERT_TRUE(settles([&] {
        return backend->isRunning() && session->status() == AgentSessionStatus::idle();
    }));
}

QList<LoggedEvent> SessionFixture::loggedEvents()
{
    SessionLifecycleLog::waitForQueuedLines();
    const QStringList lines = QString::fromUtf8(readFile(log->folderURL()
                                                         + QStringLiteral("/lifecycle.log")))
                                  .split(u'\n', Qt::SkipEmptyParts);
    QList<LoggedEvent> events;
    for (const QString &line : std::as_const(lines)) {
        const QStringList words = line.split(u' ');
        if (words.size() < 2)
            continue;
        LoggedEvent event{words.at(1), {}};
        // A word without "=" continues the value before it ("from=Fake Agent").
        QString key;
        for (qsizetype index = 2; index < words.size(); ++index) {
            const qsizetype equals = words.at(index).indexOf(u'=');
            if (equals > 0) {
                key = words.at(index).left(equals);
                event.fields.insert(key, words.at(index).mid(equals + 1));
            } else if (!key.isEmpty()) {
                event.fields[key] += u' ' + words.at(index);
            }
        }
        events.append(event);
    }
    return events;
}

QList<LoggedEvent> SessionFixture::loggedEvents(const QString &name)
{
    QList<LoggedEvent> named;
    for (const LoggedEvent &event : loggedEvents()) {
        if (event.name == name)
            named.append(event);
    }
    return named;
}

void SessionFixture::feed(AgentStreamEvent::Payload payload)
{
    backend->stream()->send(AgentStreamEvent{std::move(payload)});
}

} // namespace kestrune::test
