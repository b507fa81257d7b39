#pragma once

#include "backends/acp/acplaunchresolutioncontext.h"
#include "backends/acp/acpproviderdefinition.h"

#include <expected>

namespace kestrune {

struct ACPLaunchTemplateResolutionError
{
    enum class Kind { missingLaunchTemplate, missingPlaceholder };

    Kind kind = Kind::missingPlaceholder;
    QString value; // the provider id, or the placeholder's name

    QString errorDescription() const;
    bool operator==(const ACPLaunchTemplateResolutionError &) const = default;
};

// Turns a definition's launch template into the concrete start of one agent. A placeholder is
// exactly "${" + name + "}", replaced textually and verbatim: the built-ins port, baseURL,
// worktree and mcp.url, then "settings.<key>", then "env.<name>"; whatever "${...}" is left
// fails. Pure functions; any thread.
namespace ACPLaunchTemplateResolver {

std::expected<ACPResolvedLaunch, ACPLaunchTemplateResolutionError>
resolve(const ACPProviderDefinition &provider, const ACPLaunchResolutionContext &context);

// The template environment with every value that names a secret setting replaced by
// "<redacted>"; nothing is expanded.
QMap<QString, QString> redactedEnvironment(const QMap<QString, QString> &environment,
                                           const ACPProviderDefinition &provider);

} // namespace ACPLaunchTemplateResolver

} // namespace kestrune
