#include "chat/commitmessagetemplate.h"

namespace kestrune {

bool CommitMessageTemplate::isBlank() const
{
    return title.trimmed().isEmpty() && description.trimmed().isEmpty();
}

QString CommitMessageTemplate::effectiveTitle() const
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("[title]") : trimmed;
}

QString CommitMessageTemplate::effectiveDescription() const
{
    const QString trimmed = description.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("[description]") : trimmed;
}

} // namespace kestrune
