#pragma once

#include "agent/conversations/agentconversationfiles.h"

#include <QString>
#include <QStringList>

// The text that pins a checkout: the identities (device:inode) of its folder, its git folder and
// the repository's common git folder, read from the ".git" entry and "commondir" file.
namespace kestrune::AgentCheckoutIdentity {

// "<folder>:directory" without a ".git" entry; "<folder>:<git folder>" and, with a
// "commondir" file, ":<common folder>" after it.
AgentConversationResult<QString> of(AgentConversationFiles &files, const QString &folder);

// The comparison form: device numbers dropped from the leading "device:inode" pairs, so a volume
// that got a new device number still matches.
QStringList inodeComponents(const QString &identity);

} // namespace kestrune::AgentCheckoutIdentity
