#pragma once

#include <QSet>
#include <QString>

// Branch names of agent sessions. Pure functions.
namespace kestrune::AgentBranchNamespace {

// The default prefix of agent branches (the settings store's default has the same text).
QString prefix(); // "agent/"

// Lower-cased ASCII letters and digits; every other run of characters becomes one "-", with
// none at either end.
QString slug(const QString &name);
// `prefix` followed by the slug of the agent name, or by "agent" when that slug is empty.
QString branchName(const QString &agentName, const QString &prefix);
// `name`, or `name` followed by "-2", "-3", ... whichever is first not taken.
QString disambiguate(const QString &name, const QSet<QString> &taken);
// Whether a user-typed branch name (trimmed first) is acceptable.
bool isValidCustomBranch(const QString &name);

} // namespace kestrune::AgentBranchNamespace
