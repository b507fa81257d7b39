#pragma once

#include "agent/agentsessioncontinuationpolicy.h"
#include "agent/agentsessionimportprovenance.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrune {

// The saved state of one agent session: provider session, model, permission mode, the messages
// in their stored form and the token counters.
struct AgentSessionState
{
    // The stored form of one chat message. Its blocks, attachments and origin join it with the
    // saved-message records of the message model.
    struct SavedMessage
    {
        enum class Role { user, assistant, system };

        std::optional<QUuid> id;
        Role role = Role::user;
        QDateTime timestamp;
        std::optional<QString> providerText;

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

} // namespace kestrune
