#include "git/remote/gitremotefailure.h"

#include "core/graphemes.h"
#include "git/remote/gitcredentialmask.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

    bool containsAny(const QString &text, const QStringList &markers)
    {
        for (const QString &marker : markers) {
            if (text.contains(marker))
                return true;
        }
        return false;
    }

    std::optional<GitRemoteFailure::Kind> kindFromMarkers(const QString &lowered,
                                                          const GitRemoteTransport &transport)
    {
        using Kind = GitRemoteFailure::Kind;
        static const QStringList toolchain {
            u"invalid active developer path"_s, u"unable to find utility \"git\""_s,
            u"requires the command line developer tools"_s, u"no developer tools were found"_s};
        static const QStringList hostKey {u"remote host identification has changed"_s,
                                          u"host key verification failed"_s, u"offending "_s};
        static const QStringList network {
            u"could not resolve hostname"_s, u"could not resolve host"_s,
            u"operation timed out"_s,        u"connection timed out"_s,
            u"failed to connect"_s,          u"network is unreachable"_s,
            u"connection refused"_s};
        static const QStringList sshAuthentication {
            u"permission denied (publickey)"_s,
            u"no supported authentication methods available"_s};
        static const QStringList httpsAuthentication {u"authentication failed"_s,
                                                      u"http 401"_s,
                                                      u"error: 401"_s,
                                                      u"http 403"_s,
                                                      u"error: 403"_s,
                                                      u"repository not found"_s,
                                                      u"could not read username"_s};

        if (containsAny(lowered, toolchain))
            return Kind::toolchainFailure;
        if (containsAny(lowered, hostKey))
            return Kind::hostKeyFailure;
        if (containsAny(lowered, network))
            return Kind::networkFailure;
        if (transport.isGitHubSSH() && containsAny(lowered, sshAuthentication))
            return Kind::sshPublicKeyRejected;
        if (transport.isGitHubHTTPS() && containsAny(lowered, httpsAuthentication))
            return Kind::httpsAuthenticationOrAuthorization;
        return std::nullopt;
    }

    QString replacingControlCharacters(const QString &text)
    {
        QString result;
        result.reserve(text.size());
        for (const char32_t scalar : text.toUcs4()) {
            const QChar::Category category = QChar::category(scalar);
            if (category == QChar::Other_Control || category == QChar::Other_Format)
                result += u' ';
            else
                result += QString::fromUcs4(&scalar, 1);
        }
        return result;
    }

} // namespace

QString GitRemoteFailure::sanitize(const QString &diagnostic)
{
    constexpr auto options = QRegularExpression::CaseInsensitiveOption
        | QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression authorization(
        u"\\b(authorization)\\s*[=:]\\s*(?:(?:basic|bearer|token)\\s+)?[^\\s]+"_s, options);
    static const QRegularExpression password(u"\\b(password)\\s*[=:]\\s*[^\\s]+"_s, options);

    QString text = GitCredentialMask::masked(diagnostic);
    text.replace(authorization, u"\\1: [REDACTED]"_s);
    text.replace(password, u"\\1=[REDACTED]"_s);
    text = replacingControlCharacters(text).trimmed();
    if (Graphemes::count(text) > diagnosticLimit)
        text = Graphemes::prefix(text, diagnosticLimit);
    return text;
}

GitRemoteFailure GitRemoteFailure::make(Operation operation, Kind kind, const QString &diagnostic,
                                        std::optional<GitRemoteRecoveryTarget> recoveryTarget)
{
    if (kind != Kind::sshPublicKeyRejected)
        recoveryTarget.reset();
    return {std::move(operation), kind, sanitize(diagnostic), std::move(recoveryTarget)};
}

GitRemoteFailure GitRemoteFailure::cancelled(Operation operation)
{
    return {std::move(operation), Kind::cancelled, u"The Git operation was cancelled."_s, {}};
}

GitRemoteFailure GitRemoteFailure::credentialSetup(Operation operation, const QString &diagnostic)
{
    return make(std::move(operation), Kind::credentialSetup, diagnostic);
}

GitRemoteFailure GitRemoteFailure::classify(Operation operation,
                                            const GitRemoteTransport &transport,
                                            const QString &diagnostic,
                                            std::optional<GitRemoteRecoveryTarget> recoveryTarget)
{
    const Kind kind
        = kindFromMarkers(diagnostic.toLower(), transport).value_or(Kind::otherGitFailure);
    return make(std::move(operation), kind, diagnostic, std::move(recoveryTarget));
}

} // namespace kestrune
