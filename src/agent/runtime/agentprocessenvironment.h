#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

// The one place that builds the environment of every agent child process (long-lived chats and
// short runs alike). Pure functions; any thread.
namespace kestrune::AgentProcessEnvironment {

// The base environment with TERM=dumb, NO_COLOR=1, the tool-server timeout, the command origin
// "agent" and the owner pid set; the tool-server URL and project id set when given (non-empty,
// the project id not blank), removed otherwise; PATH rebuilt as the executable's folder, the
// runtime tool folders, then the old entries, each entry once.
QProcessEnvironment mergedEnvironment(const QString &binaryPath,
                                      const std::optional<QString> &projectID,
                                      const std::optional<QString> &mcpServerURL, qint32 ownerPID,
                                      const QProcessEnvironment &baseEnvironment);

// PATH with `directory` moved just before the first "/usr/bin" entry (or to the end).
QProcessEnvironment placingDeveloperToolDirectory(const QString &directory,
                                                  QProcessEnvironment environment);

} // namespace kestrune::AgentProcessEnvironment
