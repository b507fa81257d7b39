#pragma once

#include "agent/runtime/agentexecutableidentifier.h"

#include <QList>
#include <QString>

#include <compare>
#include <optional>

namespace kestrune {

// Version comparison of agent tools: the leading numeric run compares component by component
// (a missing one is 0), and at equal numbers a hyphen suffix ("-beta") is older than none.
// Nothing else of a suffix takes part. Pure.
namespace AgentCLIVersion {

std::strong_ordering compare(const QString &first, const QString &second);

} // namespace AgentCLIVersion

struct AgentCLIVersionRequirement
{
    struct MajorUpgrade
    {
        int belowMajor = 0;
        QString command;
        bool operator==(const MajorUpgrade &) const = default;
    };

    AgentExecutableIdentifier provider = AgentExecutableIdentifier::claudeCode;
    QString minimumVersion;
    QString updateCommand;
    std::optional<MajorUpgrade> majorUpgrade;

    // The major upgrade's command for an installation below its major version, else the
    // ordinary one.
    QString updateCommandForInstalledVersion(const QString &installedVersion) const;
    bool operator==(const AgentCLIVersionRequirement &) const = default;
};

struct AgentCLIVersionCompliance
{
    enum class Kind { belowMinimum, meetsMinimum };

    Kind kind = Kind::meetsMinimum;
    QString installedVersion; // belowMinimum only
    QString minimumVersion;   // belowMinimum only

    static AgentCLIVersionCompliance meetsMinimum() { return {}; }
    static AgentCLIVersionCompliance belowMinimum(QString installed, QString minimum)
    {
        return {Kind::belowMinimum, std::move(installed), std::move(minimum)};
    }
    bool operator==(const AgentCLIVersionCompliance &) const = default;
};

// The oldest version the application accepts of each tool, with the command that updates it.
namespace AgentCLIVersionRequirements {

const QList<AgentCLIVersionRequirement> &all();
const AgentCLIVersionRequirement &requirement(AgentExecutableIdentifier id);
AgentCLIVersionCompliance compliance(const QString &installedVersion,
                                     AgentExecutableIdentifier id);

} // namespace AgentCLIVersionRequirements

} // namespace kestrune
