#pragma once

#include <QString>

#include <expected>

namespace kestrune {

enum class GitCommitIdentityValidationError { invalidName, invalidEmail };

// The settings form's sentence for a validation error.
QString description(GitCommitIdentityValidationError error);

// A commit author name and e-mail address that the user saved.
struct GitCommitIdentity
{
    QString name;
    QString email;

    // Whether no field may contain this character after trimming (CR, LF, NUL).
    static bool isForbidden(QChar c);
    // The trimmed value, or `error` when it is empty or holds a forbidden character.
    static std::expected<QString, GitCommitIdentityValidationError>
    validatedField(const QString &value, GitCommitIdentityValidationError error);

    // Both fields validated and trimmed; the name is checked first.
    std::expected<GitCommitIdentity, GitCommitIdentityValidationError> validated() const;
    bool isComplete() const { return validated().has_value(); }

    bool operator==(const GitCommitIdentity &) const = default;
};

} // namespace kestrune
