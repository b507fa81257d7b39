#pragma once

#include "backends/acp/acpproviderdefinition.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <variant>

namespace kestrune {

// How the agent reaches the application's tool server in one session: the server entry the
// ACP backend puts into its session set-up, or none.
struct ACPMCPDescriptor
{
    struct BuiltInHTTP
    {
        QString serverName;
        QString url;
        bool required = false;
        bool operator==(const BuiltInHTTP &) const = default;
    };
    struct ExternalStdio
    {
        QString serverName;
        QString executable;
        QStringList arguments;
        QMap<QString, QString> environment;
        // Passed through unresolved.
        ACPProviderDefinition::LaunchTemplate::WorkingDirectory workingDirectory
            = ACPProviderDefinition::LaunchTemplate::WorkingDirectory::agentSessionWorktree;
        bool required = false;
        bool operator==(const ExternalStdio &) const = default;
    };
    struct Disabled
    {
        bool operator==(const Disabled &) const = default;
    };

    std::variant<BuiltInHTTP, ExternalStdio, Disabled> value = Disabled{};

    bool operator==(const ACPMCPDescriptor &) const = default;
};

} // namespace kestrune
