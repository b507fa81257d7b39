#pragma once

#include <QSet>
#include <QString>

// The tool names under which agents edit files, compared exactly.
namespace kestrune::AgentFileMutatingTools {

const QSet<QString> &names();

} // namespace kestrune::AgentFileMutatingTools
