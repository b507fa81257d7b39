#pragma once

#include "backends/codex/codexappservertransporting.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune::test {

// The scripted fake app-server (tests/fixtures/codex/fakecodexappserver.cpp, whose header lists
// the steps) with one scenario and a record of what it saw.
class FakeAppServer
{
public:
    explicit FakeAppServer(const QJsonArray &steps);

    static QString path();
    QString folder() const { return m_folder.path(); }
    // The variables that point the fake at its scenario and record, plus `shown`: the names
    // whose values it records.
    QProcessEnvironment environment(const QStringList &shown = {}) const;
    CodexAppServerLaunch launch() const;

    // Every record line so far.
    QList<QJsonObject> records() const;
    // The lines it read from its input.
    QList<QJsonObject> readMessages() const;
    // Waits (generously) until it has read `count` lines.
    bool waitForReadMessages(qsizetype count) const;
    QJsonArray arguments() const;
    QJsonObject shownEnvironment() const;

private:
    QTemporaryDir m_folder;
};

// Collects what a transport hands its consumer, from whatever thread it comes.
class HandlerRecorder : public std::enable_shared_from_this<HandlerRecorder>
{
public:
    struct Message
    {
        std::optional<QString> token; // server requests only
        QString method;
        QJsonObject params;
    };

    CodexAppServerHandlers handlers();
    // Server requests are answered at once with `result` from the handler.
    void answerRequestsWith(const QJsonValue &result,
                            std::weak_ptr<CodexAppServerTransporting> transport);

    QList<Message> messages() const;
    std::optional<qint32> status() const;
    bool waitForMessages(qsizetype count) const;
    bool waitForTermination() const;

private:
    mutable std::mutex m_lock;
    QList<Message> m_messages;
    std::optional<qint32> m_status;
    std::optional<QJsonValue> m_answer;
    std::weak_ptr<CodexAppServerTransporting> m_answeringTransport;
};

} // namespace kestrune::test
