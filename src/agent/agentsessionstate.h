#pragma once

#include "agent/agentjsonvalue.h"
#include "agent/agentmessagedetailreference.h"
#include "agent/agentmessageorigin.h"
#include "agent/agentsessioncontinuationpolicy.h"
#include "agent/agentsessionimportprovenance.h"
#include "core/jsonreader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrune {

// The saved state of one agent session: provider session, model, permission mode, the messages
// in their stored form and the token counters. The content of every transcript file.
//
// Dates are written with whole seconds; a date with a fraction does not read.
struct AgentSessionState
{
    // The stored form of one chat message.
    struct SavedMessage
    {
        enum class Role { user, assistant, system };

        // One content block. A tool's result travels inside its "toolUse" block; a "toolResult"
        // block carries only its id.
        struct SavedBlock
        {
            enum class BlockType { text, thinking, toolUse, toolResult };

            std::optional<QUuid> id;
            BlockType type = BlockType::text;
            std::optional<QString> text;
            std::optional<QString> toolName;
            std::optional<QString> toolSummary;
            std::optional<QString> toolID;
            std::optional<QString> toolStatus;
            std::optional<QString> parentAgentId;
            std::optional<AgentJSONValue::Object> toolInput;
            std::optional<QString> toolOutput;
            std::optional<bool> toolIsError;
            std::optional<AgentMessageDetailReference> detailReference;

            static JsonResult<SavedBlock> fromJson(const QJsonValue &value,
                                                   const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const SavedBlock &) const = default;
        };

        // One attachment of a message. `storedPath` is absolute, or "attachments/<UUID>"
        // relative to the conversation's folder once the conversation owns the copy.
        struct SavedAttachment
        {
            QString originalFilename;
            QString mimeType;
            QString storedPath;
            std::optional<QString> thumbnailBase64;
            bool isDirectory = false;
            bool isPackage = false;
            std::optional<qint64> byteSize;
            std::optional<QString> sourcePath; // where an owned copy's bytes came from

            // A missing "isDirectory" or "isPackage" reads as false.
            static JsonResult<SavedAttachment> fromJson(const QJsonValue &value,
                                                        const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const SavedAttachment &) const = default;
        };

        std::optional<QUuid> id;
        Role role = Role::user;
        QList<SavedBlock> blocks;
        QDateTime timestamp;
        std::optional<QList<SavedAttachment>> attachments;
        std::optional<AgentMessageOrigin> origin;
        std::optional<QString> providerText; // what the provider received, when it differs

        // The texts of all blocks that carry one, joined without separator.
        QString joinedText() const;
        // Sent by the system itself: an internal-plumbing origin or an internal text.
        bool isInternalPlumbing() const;

        static JsonResult<SavedMessage> fromJson(const QJsonValue &value,
                                                 const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const SavedMessage &) const = default;
    };

    QString sessionID;
    std::optional<QString> model;
    std::optional<QString> permissionMode;
    QList<SavedMessage> messages;
    QDateTime lastActivityDate;
    qint64 totalInputTokens = 0;
    qint64 totalOutputTokens = 0;
    std::optional<qint64> completedTokenUsageTurnCount;
    std::optional<qint64> initialPromptInputTokens;
    std::optional<qint64> detailStorageVersion;
    std::optional<bool> providerSessionIsResumable;
    std::optional<AgentSessionImportProvenance> importProvenance;
    std::optional<QString> sourceTitle;
    std::optional<AgentSessionContinuationPolicy> continuationPolicy;

    // The first user message that is not internal, else the first non-empty assistant message that
    // is not internal, else "Session " and the first eight characters of the session id.
    QString displayLabel() const;

    static JsonResult<AgentSessionState> fromJson(const QJsonValue &value,
                                                  const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentSessionState &) const = default;

    // The application's identifier, which names its folder under "sessions".
    static QString storageBundleIdentifier();
    // "<data root>/sessions/<bundle identifier with / and : as _>", made when missing (a failure
    // to make it is ignored). Any thread.
    static QString storageDirectory();
};

template<>
struct RawValues<AgentSessionState::SavedMessage::Role>
{
    using E = AgentSessionState::SavedMessage::Role;
    static constexpr std::array values{
        std::pair{E::user, "user"},
        std::pair{E::assistant, "assistant"},
        std::pair{E::system, "system"},
    };
};

template<>
struct RawValues<AgentSessionState::SavedMessage::SavedBlock::BlockType>
{
    using E = AgentSessionState::SavedMessage::SavedBlock::BlockType;
    static constexpr std::array values{
        std::pair{E::text, "text"},
        std::pair{E::thinking, "thinking"},
        std::pair{E::toolUse, "toolUse"},
        std::pair{E::toolResult, "toolResult"},
    };
};

} // namespace kestrune
