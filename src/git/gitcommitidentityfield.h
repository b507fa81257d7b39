#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace kestrune {

// The four identity fields git resolves, in the order they are examined.
enum class GitCommitIdentityField { authorName, authorEmail, committerName, committerEmail };

namespace GitCommitIdentityFields {

inline constexpr std::array allCases{
    GitCommitIdentityField::authorName, GitCommitIdentityField::authorEmail,
    GitCommitIdentityField::committerName, GitCommitIdentityField::committerEmail};

// The configuration keys that supply the field, in order of preference.
QStringList configKeys(GitCommitIdentityField field);
// The variable git reads for the field ("GIT_AUTHOR_NAME", ...).
QString environmentVariable(GitCommitIdentityField field);
// The `git var` name of the whole identity the field belongs to.
QString identityVariable(GitCommitIdentityField field);
bool isNameField(GitCommitIdentityField field);

} // namespace GitCommitIdentityFields

// The identity-related git configuration of a worktree: lower-case key to trimmed, non-empty
// value.
struct GitConfiguredCommitIdentity
{
    QHash<QString, QString> values;

    // The value of the field's first configuration key that is present.
    std::optional<QString> value(GitCommitIdentityField field) const;

    bool operator==(const GitConfiguredCommitIdentity &) const = default;
};

} // namespace kestrune
