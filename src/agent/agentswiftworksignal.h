#pragma once

#include "agent/agenttooluse.h"

#include <QList>
#include <QString>

// Whether the tool calls of a finished turn did meaningful work on Swift source files.
namespace kestrune::AgentSwiftWorkSignal {

struct FileEdit
{
    QString path; // as the tool input gives it
    int changedLines = 1;

    bool isSwift() const;
    bool operator==(const FileEdit &) const = default;
};

namespace Threshold {
inline constexpr int swiftFiles = 2;
inline constexpr int swiftLines = 40;
} // namespace Threshold

QList<FileEdit> fileEdits(const QList<AgentToolUse> &toolUses);
bool isMeaningfulSwiftWork(const QList<FileEdit> &edits);

} // namespace kestrune::AgentSwiftWorkSignal
