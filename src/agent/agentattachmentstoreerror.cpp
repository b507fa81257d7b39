#include "agent/agentattachmentstoreerror.h"

#include "core/bytecountformatter.h"

namespace kestrune {

namespace {

struct Describe
{
    QString operator()(const AgentAttachmentStoreError::FileNotFound &e) const
    {
        return u"File not found: " + e.path;
    }
    QString operator()(const AgentAttachmentStoreError::CopyFailed &e) const
    {
        return u"Failed to copy file: " + e.underlying;
    }
    QString operator()(const AgentAttachmentStoreError::TooLarge &e) const
    {
        return e.filename + u" is too large. The limit is "
            + ByteCountFormatter::fileSize(e.limitBytes) + u'.';
    }
    QString operator()(const AgentAttachmentStoreError::TotalLimitExceeded &e) const
    {
        return u"Attachments are limited to " + ByteCountFormatter::fileSize(e.limitBytes)
            + u" in total.";
    }
    QString operator()(const AgentAttachmentStoreError::CountLimitExceeded &e) const
    {
        return u"You can attach up to " + QString::number(e.limit) + u" items per message.";
    }
    QString operator()(const AgentAttachmentStoreError::SizeUnavailable &e) const
    {
        return u"Couldn't read the size of " + e.filename + u", so it wasn't attached.";
    }
    QString operator()(const AgentAttachmentStoreError::InvalidFilename &e) const
    {
        return u"Invalid file name: " + e.filename;
    }
    QString operator()(const AgentAttachmentStoreError::FileSystem &e) const
    {
        return e.error.path + u": " + e.error.description();
    }
};

} // namespace

QString AgentAttachmentStoreError::errorDescription() const
{
    return std::visit(Describe{}, value);
}

} // namespace kestrune
