#pragma once

#include "agent/conversations/agentconversationfiles.h"

#include <atomic>
#include <memory>

namespace kestrune {

// The store's file access: forwards everything to `base` and counts every write, folder
// creation, move and removal, failed ones included, so the store knows whether an operation
// changed anything.
class MutationCountingFiles : public AgentConversationFiles
{
public:
    explicit MutationCountingFiles(std::shared_ptr<AgentConversationFiles> base)
        : m_base(std::move(base))
    {}

    AgentConversationFiles &base() { return *m_base; }
    qint64 mutations() const { return m_mutations.load(); }

    AgentConversationResult<QByteArray> read(const QString &path,
                                             std::stop_token stop = {}) override
    {
        return m_base->read(path, stop);
    }
    AgentConversationResult<QByteArray> readOriginal(const QString &path, qint64 maximumBytes,
                                                     std::stop_token stop = {}) override
    {
        return m_base->readOriginal(path, maximumBytes, stop);
    }
    AgentConversationResult<std::optional<QByteArray>>
    readOriginalIfPresent(const QString &path, qint64 maximumBytes,
                          std::stop_token stop = {}) override
    {
        return m_base->readOriginalIfPresent(path, maximumBytes, stop);
    }
    AgentConversationResult<AgentConversationFileSnapshot>
    readSnapshot(const QString &path, std::stop_token stop = {}) override
    {
        return m_base->readSnapshot(path, stop);
    }
    AgentConversationResult<AgentConversationFileSnapshot>
    readPrefixSnapshot(const QString &path, qint64 maximumBytes,
                       std::stop_token stop = {}) override
    {
        return m_base->readPrefixSnapshot(path, maximumBytes, stop);
    }
    AgentConversationResult<QString> directoryIdentity(const QString &path) override
    {
        return m_base->directoryIdentity(path);
    }
    AgentConversationResult<QString> sourceRevision(const QString &path) override
    {
        return m_base->sourceRevision(path);
    }
    AgentConversationResult<void> write(const QByteArray &data, const QString &path) override
    {
        ++m_mutations;
        return m_base->write(data, path);
    }
    AgentConversationResult<QStringList> children(const QString &path) override
    {
        return m_base->children(path);
    }
    bool exists(const QString &path) override { return m_base->exists(path); }
    AgentConversationResult<void> createDirectory(const QString &path) override
    {
        ++m_mutations;
        return m_base->createDirectory(path);
    }
    AgentConversationResult<void> move(const QString &source,
                                       const QString &destination) override
    {
        ++m_mutations;
        return m_base->move(source, destination);
    }
    AgentConversationResult<void> remove(const QString &path) override
    {
        ++m_mutations;
        return m_base->remove(path);
    }
    std::optional<QString> modificationSignature(const QString &path) override
    {
        return m_base->modificationSignature(path);
    }

private:
    std::shared_ptr<AgentConversationFiles> m_base;
    std::atomic<qint64> m_mutations = 0;
};

} // namespace kestrune
