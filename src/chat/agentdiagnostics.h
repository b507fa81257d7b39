#pragma once

#include <QString>

#include <optional>

// The fixed diagnostic lines of three agent failures, written to the category logger under
// "agent" (and so to the diagnostics sink). Home paths in error texts and worktree identifiers
// are redacted.
namespace kestrune::AgentDiagnostics {

// "utility generation failed kind=<kind> backend=<backend> warm=<true|false> error=<error>"
void recordUtilityGenerationFailure(const QString &kind, const QString &backend,
                                    bool usedWarmSession, const QString &errorDescription);

// An intentional stop is the event "agent.backendStopped" (backend, exit); any other exit is
// the error "<backend> backend exited unexpectedly exit=<code>[ reason=<reason>]".
void recordBackendExit(const QString &backend, qint32 exitCode, bool intentional,
                       const std::optional<QString> &reason = std::nullopt);

// "<backend> stream ended with a pending user interaction; the turn is stranded worktree=<id>"
void recordStrandedTurn(const QString &backend, const QString &worktreeID);

} // namespace kestrune::AgentDiagnostics
