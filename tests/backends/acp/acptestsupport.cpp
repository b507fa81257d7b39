#include "acptestsupport.h"

#include "support/testsupport.h"

#include <QDir>
#include <QFile>

using namespace std::chrono_literals;

namespace kestrune::test {

ACPTransporting::EventHandler TransportRecorder::eventHandler()
{
    return [self = shared_from_this()](const QJsonObject &object) {
        std::lock_guard lock(self->m_lock);
        self->m_events.append(object);
    };
}

ACPTransporting::TerminationHandler TransportRecorder::terminationHandler()
{
    return [self = shared_from_this()](qint32 status) {
        std::lock_guard lock(self->m_lock);
        self->m_status = status;
        self->m_eventsAtTermination = self->m_events.size();
    };
}

ACPTransporting::ReadFailureHandler TransportRecorder::readFailureHandler()
{
    return [self = shared_from_this()](const AgentConversationImportError &error) {
        std::lock_guard lock(self->m_lock);
        self->m_failures.append(error);
    };
}

QList<QJsonObject> TransportRecorder::events() const
{
    std::lock_guard lock(m_lock);
    return m_events;
}

std::optional<qint32> TransportRecorder::status() const
{
    std::lock_guard lock(m_lock);
    return m_status;
}

qsizetype TransportRecorder::eventsAtTermination() const
{
    std::lock_guard lock(m_lock);
    return m_eventsAtTermination;
}

QList<AgentConversationImportError> TransportRecorder::failures() const
{
    std::lock_guard lock(m_lock);
    return m_failures;
}

std::optional<QJsonObject> TransportRecorder::waitForID(int id) const
{
    std::optional<QJsonObject> found;
    eventually(
        [&] {
            for (const QJsonObject &event : events()) {
                if (event.value(u"id"_qs).toInt(-1) == id)
                    found = event;
            }
            return found.has_value();
        },
        20s);
    return found;
}

bool TransportRecorder::waitForTermination() const
{
    return eventually([&] { return status().has_value(); }, 20s);
}

QProcessEnvironment childEnvironment(const QList<std::pair<QString, QString>> &extra)
{
    QProcessEnvironment environment;
    environment.insert(u"PATH"_qs, u"/usr/bin:/bin"_qs);
    for (const auto &[name, value] : extra)
        environment.insert(name, value);
    return environment;
}

std::expected<void, AgentError> startShell(ACPStdioTransport &transport,
                                           const std::shared_ptr<TransportRecorder> &recorder,
                                           const QString &script,
                                           const QProcessEnvironment &environment,
                                           const QString &folder)
{
    transport.setOnReadFailure(recorder->readFailureHandler());
    return transport.start(u"/bin/sh"_qs, folder.isEmpty() ? QDir::tempPath() : folder,
                           {u"-c"_qs, script}, environment, recorder->eventHandler(),
                           recorder->terminationHandler());
}

QString fixturePath(const QString &name)
{
    return QStringLiteral(KESTRUNE_TEST_FIXTURES_DIR) + u"/acp/"_qs + name;
}

QString fakeAgentPath()
{
    return fixturePath(u"fake-acp-agent.sh"_qs);
}

} // namespace kestrune::test
