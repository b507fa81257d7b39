#include "git/gitcommitidentity.h"

#include <algorithm>

namespace kestrune {

QString description(GitCommitIdentityValidationError error)
{
    switch (error) {
    case GitCommitIdentityValidationError::invalidName:
        return QStringLiteral("Enter a commit author name without line breaks.");
    case GitCommitIdentityValidationError::invalidEmail:
        return QStringLiteral("Enter a commit author email without line breaks.");
    }
    return {};
}

bool GitCommitIdentity::isForbidden(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar(0);
}

std::expected<QString, GitCommitIdentityValidationError>
GitCommitIdentity::validatedField(const QString &value, GitCommitIdentityValidationError error)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || std::ranges::any_of(trimmed, isForbidden))
        return std::unexpected(error);
    return trimmed;
}

std::expected<GitCommitIdentity, GitCommitIdentityValidationError> GitCommitIdentity::validated() const
{
    const auto validName = validatedField(name, GitCommitIdentityValidationError::invalidName);
    if (!validName)
        return std::unexpected(validName.error());
    const auto validEmail = validatedField(email, GitCommitIdentityValidationError::invalidEmail);
    if (!validEmail)
        return std::unexpected(validEmail.error());
    return GitCommitIdentity{*validName, *validEmail};
}

} // namespace kestrune
