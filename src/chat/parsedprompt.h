#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// A template text split into its front matter's required variable names and its body.
struct ParsedPrompt
{
    // In declaration order; duplicates are kept.
    QStringList required;
    // Trimmed of leading and trailing whitespace and newlines.
    QString body;

    bool operator==(const ParsedPrompt &) const = default;
};

} // namespace kestrune
