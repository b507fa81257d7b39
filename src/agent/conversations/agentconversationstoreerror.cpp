#include "agent/conversations/agentconversationstoreerror.h"

namespace kestrune {

namespace {

struct Describe
{
    QString operator()(const AgentConversationStoreError::MissingConversation &) const
    {
        return QStringLiteral(
            "This saved conversation is no longer available. Reload the project and retry.");
    }
    QString operator()(const AgentConversationStoreError::StaleRevision &) const
    {
        return QStringLiteral(
            "This conversation changed while it was being saved. Reload it before retrying.");
    }
    QString operator()(const AgentConversationStoreError::FutureSchema &) const
    {
        return QStringLiteral("This conversation was saved by a newer version of Kestrune. "
                              "Update Kestrune to open it.");
    }
    QString operator()(const AgentConversationStoreError::DuplicateNativeSession &) const
    {
        return QStringLiteral("This provider conversation has already been imported. "
                              "Open its existing tab.");
    }
    QString operator()(const AgentConversationStoreError::SourceChanged &e) const
    {
        return e.text;
    }
    QString operator()(const AgentConversationStoreError::InvalidAsset &e) const
    {
        return QStringLiteral("A saved conversation file could not be read: ") + e.text;
    }
    QString operator()(const AgentConversationStoreError::AmbiguousLegacySession &) const
    {
        return QStringLiteral("This older conversation has an unknown provider account. "
                              "Associate its original provider store before continuing.");
    }
    QString operator()(const AgentConversationStoreError::PayloadTooLarge &e) const
    {
        return QStringLiteral("This conversation exceeds its storage limit of ")
            + QString::number(e.limitBytes)
            + QStringLiteral(" bytes. Its previous saved version is preserved.");
    }
    QString operator()(const AgentConversationStoreError::Busy &) const
    {
        return QStringLiteral("Conversation storage is being used by another Kestrune "
                              "instance. Close that instance and retry.");
    }
    QString operator()(const AgentConversationStoreError::Closed &) const
    {
        return QStringLiteral("Conversation storage is closed. Reopen the project and retry.");
    }
    QString operator()(const AgentConversationStoreError::MigrationIncomplete &) const
    {
        return QStringLiteral(
            "Some older conversations could not be recovered. New chats and saved conversations "
            "remain available. This operation requires recovery of the older history.");
    }
};

} // namespace

QString AgentConversationStoreError::errorDescription() const
{
    return std::visit(Describe{}, value);
}

} // namespace kestrune
