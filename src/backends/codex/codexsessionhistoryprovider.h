#pragma once

#include "agent/agentmessage.h"
#include "agent/agentnativesessionkey.h"
#include "agent/agentstreamevent.h"
#include "agent/runtime/agentbackend.h"
#include "agent/runtime/agenthistoryentry.h"
#include "agent/runtime/agentimportrecords.h"
#include "backends/codex/codexappserverclient.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace kestrune {

// Whether a stored Codex thread can be resumed as it is.
struct CodexResumeInspection
{
    enum class Kind { unknown, safe, requiresMigration, notFound };
    Kind kind = Kind::unknown;
    QString reason; // unknown

    bool operator==(const CodexResumeInspection &) const = default;
};

struct CodexThreadParseResult
{
    QList<AgentMessage> messages;
    bool containsUnsupportedContent = false;
};

// Where files named by a thread's history may be taken from: the session's working folder and
// the agent's data folder. A history can come from a repository nobody vetted, so a path in it
// must not pull an arbitrary file of the user into a conversation.
struct CodexHistoryFileScope
{
    QStringList folders;

    // The working folder and `<home>/.codex`.
    static CodexHistoryFileScope forWorkingDirectory(const QString &workingDirectoryPath);
    // A regular, non-symbolic-link image or text file within the attachment size limit, inside
    // one of the folders.
    bool admits(const QString &path) const;
};

// Codex history: recent sessions and their messages read through a short-lived app-server,
// threads into chat messages and imported transcripts, resume inspection and context usage
// read from the Codex tool's rollout files. Holds no state between calls; every operation
// blocks its thread while a child runs or a file is read, so callers stay off the GUI thread.
class CodexSessionHistoryProvider : public AgentSessionHistoryProvider
{
public:
    explicit CodexSessionHistoryProvider(CodexAppServerClient client);

    // App-server questions (codexsessionhistoryprovider.cpp); failures give an empty list or
    // nothing.
    QList<AgentHistoryEntry> recentSessions(const QString &workingDirectoryPath,
                                            int limit) override;
    std::optional<QList<AgentMessage>> loadMessages(const QString &sessionID,
                                                    const QString &workingDirectoryPath) override;
    // The thread's usage from the app-server, else from its rollout.
    std::optional<AgentStreamEvent::ContextSnapshot>
    contextSnapshot(const std::optional<QString> &sessionID, const QString &workingDirectoryPath);

    // Thread reconstruction (codexthreadhistory.cpp).
    static CodexThreadParseResult parseThreadHistory(const QJsonObject &thread,
                                                     const CodexHistoryFileScope &scope);
    static std::expected<AgentImportedTranscript, AgentConversationImportError>
    importedTranscript(const QJsonObject &thread, const AgentNativeSessionKey &key,
                       const CodexHistoryFileScope &scope);
    // A number or numeric text as seconds since 1970, else an internet date-time without
    // fraction, else the distant past.
    static QDateTime modifiedDate(const QJsonValue &value);

    // Listing (codexhistorylisting.cpp): one "thread/list" entry, or none when it has no id,
    // fewer than two messages or only internal titles.
    static std::optional<AgentHistoryEntry> parseHistoryEntry(const QJsonObject &thread);
    // The usage of a "thread/read" result, or none.
    static std::optional<AgentStreamEvent::ContextSnapshot>
    parseContextSnapshot(const QJsonObject &result);

    // Rollout files (codexrollouts.cpp).
    static QString defaultSessionsRoot(); // <home>/.codex/sessions
    static std::optional<QString> locateRolloutFile(const QString &sessionID,
                                                    const QString &sessionsRoot);
    static CodexResumeInspection resumeInspection(const QString &rolloutPath);
    // The inspection of a session's rollout under the root; notFound without one.
    static CodexResumeInspection resumeInspectionForSession(const QString &sessionID,
                                                            const QString &sessionsRoot);
    static std::optional<AgentStreamEvent::ContextSnapshot>
    parseLatestTokenCount(const QJsonObject &record);
    // The latest usable token count of the session's rollout.
    static std::optional<AgentStreamEvent::ContextSnapshot>
    rolloutContextSnapshot(const std::optional<QString> &sessionID,
                           const QString &sessionsRoot = defaultSessionsRoot());

private:
    std::optional<QJsonObject> request(const QString &workingDirectoryPath, const QString &method,
                                       const QJsonObject &params) const;

    CodexAppServerClient m_client;
};

} // namespace kestrune
