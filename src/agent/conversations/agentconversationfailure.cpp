#include "agent/conversations/agentconversationfailure.h"

namespace kestrune {

namespace {

struct Describe
{
    QString operator()(const AgentConversationStoreError &e) const { return e.errorDescription(); }
    QString operator()(const AgentAttachmentStoreError &e) const { return e.errorDescription(); }
    QString operator()(const FileSystemError &e) const
    {
        return e.path.isEmpty() ? e.message : e.path + QStringLiteral(": ") + e.message;
    }
    QString operator()(const JsonError &e) const { return e.description(); }
    QString operator()(const AgentConversationFailure::Cancelled &) const
    {
        return QStringLiteral("The operation was cancelled.");
    }
};

} // namespace

int AgentConversationFailure::posixCode() const
{
    const auto *error = as<FileSystemError>();
    return error ? error->code : 0;
}

QString AgentConversationFailure::description() const
{
    return std::visit(Describe{}, value);
}

} // namespace kestrune
