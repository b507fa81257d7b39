#pragma once

#include "agent/agentnativesessionkey.h"
#include "agent/agentsessionstate.h"
#include "agent/modeloption.h"
#include "agent/runtime/agentimportscope.h"
#include "core/rawvalue.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace kestrune {

// The vocabulary through which native agent histories are found, loaded and refreshed.

namespace AgentImportLimits {
inline constexpr int maximumPages = 1000;
inline constexpr int maximumCandidates = 100000;
inline constexpr qint64 maximumTranscriptBytes = 64 * 1024 * 1024;
} // namespace AgentImportLimits

struct AgentImportParentClassification
{
    enum class Kind { child, root, unknown };
    Kind kind = Kind::unknown;
    QString parentID; // child

    bool operator==(const AgentImportParentClassification &) const = default;
};

enum class AgentImportArchiveClassification { nonArchived, archived, unknown, notApplicable };

template<>
struct RawValues<AgentImportArchiveClassification>
{
    using E = AgentImportArchiveClassification;
    static constexpr std::array values{
        std::pair{E::nonArchived, "nonArchived"},
        std::pair{E::archived, "archived"},
        std::pair{E::unknown, "unknown"},
        std::pair{E::notApplicable, "notApplicable"},
    };
};

// Whether the agent tool can go on with a native session after import.
struct AgentNativeContinuationCapability
{
    enum class Kind { exact, handoffRequired, unsupported };
    Kind kind = Kind::exact;
    QString reason; // handoffRequired, unsupported

    bool operator==(const AgentNativeContinuationCapability &) const = default;
};

struct AgentImportCandidate
{
    AgentNativeSessionKey key; // the identity
    QString title;
    QString sourceWorkingDirectory;
    QDateTime updatedAt;
    std::optional<QString> model;
    AgentImportParentClassification parent;
    AgentImportArchiveClassification archive = AgentImportArchiveClassification::unknown;
    AgentNativeContinuationCapability continuation;

    bool operator==(const AgentImportCandidate &) const = default;
};

struct AgentImportDiagnostic
{
    enum class Kind { incomplete, malformedRecord, unsupportedContent, excluded };
    Kind kind = Kind::incomplete;
    QString reason;

    bool operator==(const AgentImportDiagnostic &) const = default;
};

template<>
struct RawValues<AgentImportDiagnostic::Kind>
{
    using E = AgentImportDiagnostic::Kind;
    static constexpr std::array values{
        std::pair{E::incomplete, "incomplete"},
        std::pair{E::malformedRecord, "malformedRecord"},
        std::pair{E::unsupportedContent, "unsupportedContent"},
        std::pair{E::excluded, "excluded"},
    };
};

struct AgentImportDiscovery
{
    QList<AgentImportCandidate> candidates;
    int malformedRecordCount = 0;
    QList<AgentImportDiagnostic> diagnostics;

    // No diagnostic says the result is partial.
    bool isComplete() const;
    bool operator==(const AgentImportDiscovery &) const = default;
};

struct AgentImportedMessage
{
    QString sourceID;
    AgentSessionState::SavedMessage message;
};

struct AgentImportedAttachment
{
    struct Source
    {
        enum class Kind { file, embedded, directory };
        Kind kind = Kind::file;
        QString path;    // file, directory
        QByteArray data; // embedded

        bool operator==(const Source &) const = default;
    };

    QString sourceMessageID;
    QString filename;
    QString mimeType;
    Source source;

    bool operator==(const AgentImportedAttachment &) const = default;
};

struct AgentImportedTranscript
{
    AgentNativeSessionKey key;
    QList<AgentImportedMessage> messages;
    QList<AgentImportedAttachment> attachments;
    QList<AgentImportDiagnostic> diagnostics;
    AgentNativeContinuationCapability continuation;
    bool confirmedHandoffDelivery = false;
    std::optional<QString> model;
};

enum class AgentNativeSessionAvailability { available, archived, missing, unsupported, busy };

// The one error of discovery, loading, refresh and history commands.
struct AgentConversationImportError
{
    enum class Kind {
        unavailable,
        authenticationRequired,
        unsupportedCapability,
        unsupportedSchema,
        malformedResponse,
        busySession,
        tooLarge,
        sourceChanged,
        timeout,
        cancelled,
    };
    Kind kind = Kind::unavailable;
    QString message;       // the cases with a message
    qint64 limitBytes = 0; // tooLarge

    // The message itself, or the fixed sentence of tooLarge, timeout and cancelled.
    QString errorDescription() const;
    bool operator==(const AgentConversationImportError &) const = default;
};

struct AgentConversationRefreshOutcome
{
    enum class Kind { refreshed, unavailable, unsupported, failed };
    Kind kind = Kind::failed;
    std::optional<AgentImportedTranscript> transcript; // refreshed
    AgentNativeSessionAvailability availability = AgentNativeSessionAvailability::missing;
    QString reason;                                    // unsupported
    std::optional<AgentConversationImportError> error; // failed
};

// Implemented by each agent's import source.
class AgentConversationImportSourcing
{
public:
    virtual ~AgentConversationImportSourcing() = default;
    virtual QCoro::Task<std::expected<AgentImportDiscovery, AgentConversationImportError>>
    discover(AgentImportScope scope) = 0;
    virtual QCoro::Task<std::expected<AgentImportedTranscript, AgentConversationImportError>>
    load(AgentImportCandidate candidate) = 0;
    // The import run no longer needs the source; one that runs a process ends it here.
    virtual QCoro::Task<void> finish() = 0;
};

// Implemented by sources and history readers that can re-read a native session; never fails,
// failures come back as the outcome.
class AgentConversationRefreshing
{
public:
    virtual ~AgentConversationRefreshing() = default;
    virtual QCoro::Task<AgentConversationRefreshOutcome>
    refresh(AgentImportCandidate candidate) = 0;
};

// Which model a chat keeps when it switches agent or settles its preferred model. Pure.
namespace AgentModelReconciler {

std::optional<ModelOption> reconciledModel(const std::optional<ModelOption> &candidate,
                                           const QList<ModelOption> &agentModels,
                                           const std::optional<ModelOption> &agentDefault);
bool modelBelongsToAgent(const QString &model, const QList<ModelOption> &agentModels);

} // namespace AgentModelReconciler

} // namespace kestrune
