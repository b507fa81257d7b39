#pragma once

#include <QString>

namespace kestrune {

// The user's templates for commit titles and descriptions, carried into the commit prompts.
struct CommitMessageTemplate
{
    QString title;
    QString description;

    // Title and description both empty.
    static CommitMessageTemplate none() { return {}; }

    // Both fields are empty after trimming whitespace and newlines.
    bool isBlank() const;
    // The trimmed title, or "[title]" when that is empty.
    QString effectiveTitle() const;
    // The trimmed description, or "[description]" when that is empty.
    QString effectiveDescription() const;

    bool operator==(const CommitMessageTemplate &) const = default;
};

} // namespace kestrune
