#include "git/remote/gitcredentialmask.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace kestrune::GitCredentialMask {

QString masked(const QString &text)
{
    // Stopping at the first "/" would leave the rest of a password holding "/" in clear;
    // masking a little too much of a diagnostic is harmless.
    static const QRegularExpression userInfo(u"(https?://)\\S*@"_s,
                                             QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::UseUnicodePropertiesOption);
    QString result = text;
    result.replace(userInfo, u"\\1[REDACTED]@"_s);
    return result;
}

} // namespace kestrune::GitCredentialMask
