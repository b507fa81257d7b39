#include "chat/prompterror.h"

namespace kestrune {

static QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString PromptError::description() const
{
    switch (kind) {
    case Kind::notFound:
        return QStringLiteral("notFound(") + quoted(prompt) + u')';
    case Kind::decodeFailed:
        return QStringLiteral("decodeFailed(") + quoted(prompt) + u')';
    case Kind::missingVariables: {
        QStringList names;
        for (const QString &name : missing)
            names.append(quoted(name));
        return QStringLiteral("missingVariables(prompt: ") + quoted(prompt)
               + QStringLiteral(", missing: [") + names.join(QStringLiteral(", "))
               + QStringLiteral("])");
    }
    }
    return {};
}

} // namespace kestrune
