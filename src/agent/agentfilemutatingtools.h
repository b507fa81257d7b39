#pragma once

#include <QSet>
#include <QString>

#include <ranges>

// The tool names under which agents edit files, compared exactly.
namespace kestrune::AgentFileMutatingTools {

const QSet<QString> &names();

bool isFileMutating(const QString &toolName);

// Whether any of the names is a file-editing tool; stops at the first one.
template<std::ranges::input_range Names>
bool changedCode(Names &&toolNames)
{
    for (const auto &name : toolNames) {
        if (isFileMutating(name))
            return true;
    }
    return false;
}

} // namespace kestrune::AgentFileMutatingTools
