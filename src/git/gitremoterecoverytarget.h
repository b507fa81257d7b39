#pragma once

#include <QString>

namespace kestrune {

// Which configured URL of a remote a recovery concerns: the push URL at `index` of the remote's
// push URL list, or its fetch URL.
struct GitRemoteURLSlot
{
    enum class Kind { push, fetch };

    Kind kind = Kind::fetch;
    int index = 0; // for push

    static GitRemoteURLSlot push(int index) { return {Kind::push, index}; }
    static GitRemoteURLSlot fetch() { return {Kind::fetch, 0}; }

    bool operator==(const GitRemoteURLSlot &) const = default;
};

// The one configured remote URL that may be switched to its HTTPS equivalent after a rejected
// SSH key.
struct GitRemoteRecoveryTarget
{
    QString repositoryIdentity; // the main worktree's path
    QString worktreeIdentity;   // the worktree's standardised path
    QString remoteName;
    GitRemoteURLSlot slot;
    QString originalURL;
    QString replacementURL;

    bool operator==(const GitRemoteRecoveryTarget &) const = default;
};

} // namespace kestrune
