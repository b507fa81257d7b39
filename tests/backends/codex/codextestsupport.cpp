#include "codextestsupport.h"

#include "support/testsupport.h"

#include <QFile>
#include <QJsonDocument>

using namespace std::chrono_literals;

namespace kestrune::test {

FakeAppServer::FakeAppServer(const QJsonArray &steps)
{
    writeFile(m_folder.filePath(u"scenario.json"_qs), QJsonDocument(steps).toJson());
}

QString FakeAppServer::path()
{
    return QStringLiteral(KESTRUNE_FAKE_CODEX_APP_SERVER);
}

QProcessEnvironment FakeAppServer::environment(const QStringList &shown) const
{
    QProcessEnvironment environment;
    environment.insert(u"KESTRUNE_FAKE_CODEX_SCENARIO"_qs, m_folder.filePath(u"scenario.json"_qs));
    environment.insert(u"KESTRUNE_FAKE_CODEX_RECORD"_qs, m_folder.filePath(u"record.jsonl"_qs));
    environment.insert(u"KESTRUNE_FAKE_CODEX_SHOW_ENV"_qs, shown.join(u','));
    return environment;
}

CodexAppServerLaunch FakeAppServer::launch() const
{
    CodexAppServerLaunch launch;
    launch.binaryPath = path();
    launch.workingDirectory = m_folder.path();
    return launch;
}

QList<QJsonObject> FakeAppServer::records() const
{
    QList<QJsonObject> records;
    QFile file(m_folder.filePath(u"record.jsonl"_qs));
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

QList<QJsonObject> FakeAppServer::readMessages() const
{
    QList<QJsonObject> messages;
    for (const QJsonObject &record : records()) {
        if (record.contains(u"read"_qs))
            messages.append(record.value(u"read"_qs).toObject());
    }
    return messages;
}

bool FakeAppServer::waitForReadMessages(qsizetype count) const
{
    return eventually([&] { return readMessages().size() >= count; }, 20s);
}

QJsonArray FakeAppServer::arguments() const
{
    const QList<QJsonObject> all = records();
    return all.isEmpty() ? QJsonArray() : all.front().value(u"arguments"_qs).toArray();
}

QJsonObject FakeAppServer::shownEnvironment() const
{
    const QList<QJsonObject> all = records();
    return all.isEmpty() ? QJsonObject() : all.front().value(u"environment"_qs).toObject();
}

CodexAppServerHandlers HandlerRecorder::handlers()
{
    const std::weak_ptr<HandlerRecorder> weak = weak_from_this();
    CodexAppServerHandlers handlers;
    handlers.onNotification = [weak](const QString &method, const QJsonObject &params) {
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->m_lock);
            self->m_messages.append({std::nullopt, method, params});
        }
    };
    handlers.onRequest = [weak](const QString &token, const QString &method,
                                const QJsonObject &params) {
        const auto self = weak.lock();
        if (!self)
            return;
        std::optional<QJsonValue> answer;
        std::shared_ptr<CodexAppServerTransporting> transport;
        {
            std::lock_guard lock(self->m_lock);
            self->m_messages.append({token, method, params});
            answer = self->m_answer;
            transport = self->m_answeringTransport.lock();
        }
        if (answer && transport) {
            EXPECT_TRUE(transport->respond(token, *answer));
        }
    };
    handlers.onTerminated = [weak](qint32 status) {
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->m_lock);
            self->m_status = status;
        }
    };
    return handlers;
}

void HandlerRecorder::answerRequestsWith(const QJsonValue &result,
                                         std::weak_ptr<CodexAppServerTransporting> transport)
{
    std::lock_guard lock(m_lock);
    m_answer = result;
    m_answeringTransport = std::move(transport);
}

QList<HandlerRecorder::Message> HandlerRecorder::messages() const
{
    std::lock_guard lock(m_lock);
    return m_messages;
}

std::optional<qint32> HandlerRecorder::status() const
{
    std::lock_guard lock(m_lock);
    return m_status;
}

bool HandlerRecorder::waitForMessages(qsizetype count) const
{
    return eventually([&] { return messages().size() >= count; }, 20s);
}

bool HandlerRecorder::waitForTermination() const
{
    return eventually([&] { return status().has_value(); }, 20s);
}

} // namespace kestrune::test
