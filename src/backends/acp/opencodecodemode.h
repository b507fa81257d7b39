#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Reads the script of an OpenCode code-mode tool call as text (it is never run or parsed): which
// tools it reaches through its `tools` object, which `search({...})` lookups it makes, and
// whether it only discovers the application's tools. A reference inside a comment or a string
// counts like code. Pure functions over patterns compiled once; any thread.
namespace kestrune::OpenCodeCodeMode {

struct ToolReference
{
    QString server;
    QString tool;
    bool operator==(const ToolReference &) const = default;
};

struct Lookup
{
    std::optional<QString> namespaceName; // the lookup's "namespace"
    std::optional<QString> query;
    bool operator==(const Lookup &) const = default;
};

// Every `tools.<server>.<tool>` in text order, then every `tools["<server>"]["<tool>"]`.
QList<ToolReference> toolReferences(const QString &script);
QList<Lookup> lookups(const QString &script);
// True for no lookups; otherwise each must name the namespace "kestrune", or have no namespace
// and a query that `isKestruneTool` accepts.
bool lookupsTargetKestrune(const QList<Lookup> &lookups,
                           const std::function<bool(const QString &)> &isKestruneTool);
// The script uses `tools` or looks something up, calls nothing through a `tools` path, names no
// namespace but "kestrune", and its lookups target the application.
bool isDiscoveryOnly(const QString &script,
                     const std::function<bool(const QString &)> &isKestruneTool);

} // namespace kestrune::OpenCodeCodeMode
