#pragma once

#include <QString>

namespace kestrune {

// A commit message or pull-request text as an agent answered it.
struct ParsedCommitMessage
{
    QString title;
    QString description;

    bool operator==(const ParsedCommitMessage &) const = default;
};

namespace CommitMessageParsing {

// The "title" and "description" of the JSON object between the answer's first "{" and last "}",
// when it has a non-empty string title; otherwise the first non-blank line as title and the other
// non-blank lines, trimmed, as description; an answer without such lines is the title as it is.
ParsedCommitMessage parseResponse(const QString &response);

} // namespace CommitMessageParsing

} // namespace kestrune
