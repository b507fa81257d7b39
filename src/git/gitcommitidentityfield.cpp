#include "git/gitcommitidentityfield.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace GitCommitIdentityFields {

QStringList configKeys(GitCommitIdentityField field)
{
    switch (field) {
    case GitCommitIdentityField::authorName:
        return {u"author.name"_s, u"user.name"_s};
    case GitCommitIdentityField::authorEmail:
        return {u"author.email"_s, u"user.email"_s};
    case GitCommitIdentityField::committerName:
        return {u"committer.name"_s, u"user.name"_s};
    case GitCommitIdentityField::committerEmail:
        return {u"committer.email"_s, u"user.email"_s};
    }
    return {};
}

QString environmentVariable(GitCommitIdentityField field)
{
    switch (field) {
    case GitCommitIdentityField::authorName:
        return u"GIT_AUTHOR_NAME"_s;
    case GitCommitIdentityField::authorEmail:
        return u"GIT_AUTHOR_EMAIL"_s;
    case GitCommitIdentityField::committerName:
        return u"GIT_COMMITTER_NAME"_s;
    case GitCommitIdentityField::committerEmail:
        return u"GIT_COMMITTER_EMAIL"_s;
    }
    return {};
}

QString identityVariable(GitCommitIdentityField field)
{
    const bool author = field == GitCommitIdentityField::authorName
        || field == GitCommitIdentityField::authorEmail;
    return author ? u"GIT_AUTHOR_IDENT"_s : u"GIT_COMMITTER_IDENT"_s;
}

bool isNameField(GitCommitIdentityField field)
{
    return field == GitCommitIdentityField::authorName
        || field == GitCommitIdentityField::committerName;
}

} // namespace GitCommitIdentityFields

std::optional<QString> GitConfiguredCommitIdentity::value(GitCommitIdentityField field) const
{
    for (const QString &key : GitCommitIdentityFields::configKeys(field)) {
        if (const auto it = values.constFind(key); it != values.cend())
            return *it;
    }
    return std::nullopt;
}

} // namespace kestrune
