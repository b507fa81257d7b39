#include "git/remote/gitremotetransport.h"

#include "core/remoteurls.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

    using TransportResult = std::expected<GitRemoteTransport::Kind, GitRemoteTransportError>;

    // The parts of an RFC 3986 URI reference that the rules look at; absent and empty differ.
    struct UrlParts {
        QString scheme;
        std::optional<QString> userInfo;
        QString host;
        QString path;
        bool hasQuery = false;
        bool hasFragment = false;
    };

    bool isSchemeCharacter(QChar c, bool first)
    {
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (first)
            return letter;
        return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    }

    bool isHexDigit(QChar c)
    {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    // Only characters that may stand in a URI, and well-formed percent escapes.
    bool hasOnlyURICharacters(const QString &text)
    {
        static const QString excluded = u" \"<>\\^`{|}"_s;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || excluded.contains(c))
                return false;
            if (c == u'%'
                && (i + 2 >= text.size() || !isHexDigit(text.at(i + 1))
                    || !isHexDigit(text.at(i + 2))))
                return false;
        }
        return true;
    }

    std::optional<UrlParts> parseURL(const QString &text)
    {
        if (!hasOnlyURICharacters(text))
            return std::nullopt;
        UrlParts parts;
        const qsizetype colon = text.indexOf(u':');
        if (colon <= 0)
            return std::nullopt;
        for (qsizetype i = 0; i < colon; ++i) {
            if (!isSchemeCharacter(text.at(i), i == 0))
                return std::nullopt;
        }
        parts.scheme = text.first(colon);
        QString rest = text.sliced(colon + 1);
        if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
            parts.hasFragment = true;
            rest.truncate(hash);
        }
        if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
            parts.hasQuery = true;
            rest.truncate(question);
        }
        if (!rest.startsWith(u"//"_s))
            return parts; // no authority, so no host
        rest.remove(0, 2);
        const qsizetype slash = rest.indexOf(u'/');
        QString authority = slash >= 0 ? rest.first(slash) : rest;
        parts.path = slash >= 0 ? rest.sliced(slash) : QString();
        if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
            parts.userInfo = authority.first(at);
            authority.remove(0, at + 1);
        }
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            parts.host = authority.first(close + 1);
        } else {
            const qsizetype portColon = authority.lastIndexOf(u':');
            parts.host = portColon >= 0 ? authority.first(portColon) : authority;
        }
        return parts;
    }

    bool isGitHubName(const QString &name)
    {
        if (name.isEmpty() || name == u"."_s || name == u".."_s)
            return false;
        static const QString allowed
            = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"_s;
        for (const QChar c : name) {
            if (!allowed.contains(c))
                return false;
        }
        return true;
    }

    TransportResult gitHubRepository(const QString &path, GitRemoteTransport::Kind::Case tag)
    {
        const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            return std::unexpected(GitRemoteTransportError::ambiguousGitHubPath());
        const QString &owner = pieces.at(0);
        QString repository = pieces.at(1);
        if (repository.endsWith(u".git"_s))
            repository.chop(4);
        if (!isGitHubName(owner) || !isGitHubName(repository))
            return std::unexpected(GitRemoteTransportError::ambiguousGitHubPath());
        return GitRemoteTransport::Kind {tag, owner, repository, {}};
    }

    TransportResult parseURLForm(const QString &text)
    {
        using Case = GitRemoteTransport::Kind::Case;
        const std::optional<UrlParts> parts = parseURL(text);
        if (!parts)
            return std::unexpected(GitRemoteTransportError::malformedRemote());
        const QString scheme = parts->scheme.toLower();
        // Checked before the host, so "file:///x" names its scheme rather than a missing host.
        if (scheme != u"https"_s && scheme != u"ssh"_s)
            return std::unexpected(GitRemoteTransportError::unsupportedTransport(scheme));
        if (parts->host.isEmpty())
            return std::unexpected(GitRemoteTransportError::malformedRemote());
        const QString host = parts->host.toLower();
        const bool onGitHub = host == GitRemoteTransport::gitHubHost();
        if (scheme == u"https"_s) {
            if (parts->userInfo)
                return std::unexpected(GitRemoteTransportError::embeddedCredentials());
            if (!onGitHub)
                return GitRemoteTransport::Kind {Case::https, {}, {}, host};
            if (parts->hasQuery || parts->hasFragment)
                return std::unexpected(GitRemoteTransportError::ambiguousGitHubPath());
            return gitHubRepository(parts->path, Case::githubHTTPS);
        }
        // ssh: a user name such as "git" is allowed, a password is not.
        if (parts->userInfo && parts->userInfo->contains(u':'))
            return std::unexpected(GitRemoteTransportError::embeddedCredentials());
        if (!onGitHub)
            return GitRemoteTransport::Kind {Case::ssh, {}, {}, host};
        if (parts->hasQuery || parts->hasFragment)
            return std::unexpected(GitRemoteTransportError::ambiguousGitHubPath());
        return gitHubRepository(parts->path, Case::githubSSH);
    }

    // git's "[user@]host:path" form, and local paths.
    TransportResult parseScpForm(const QString &text)
    {
        using Case = GitRemoteTransport::Kind::Case;
        const qsizetype colon = text.indexOf(u':');
        if (colon < 0 || text.first(colon).contains(u'/'))
            return GitRemoteTransport::Kind {Case::localPath, {}, {}, {}};
        if (text.sliced(colon).startsWith(u"::"_s))
            return std::unexpected(
                GitRemoteTransportError::unsupportedTransport(text.first(colon)));
        const QString path = text.sliced(colon + 1);
        if (const qsizetype at = path.indexOf(u'@'); at >= 0 && path.sliced(at).contains(u':'))
            return std::unexpected(GitRemoteTransportError::embeddedCredentials());
        const QString userAndHost = text.first(colon);
        const qsizetype at = userAndHost.lastIndexOf(u'@');
        if (at == 0)
            return std::unexpected(GitRemoteTransportError::malformedRemote());
        const QString host = (at > 0 ? userAndHost.sliced(at + 1) : userAndHost).toLower();
        if (host.isEmpty())
            return std::unexpected(GitRemoteTransportError::malformedRemote());
        if (host == GitRemoteTransport::gitHubHost())
            return gitHubRepository(path, Case::githubSSH);
        return GitRemoteTransport::Kind {Case::ssh, {}, {}, host};
    }

} // namespace

QString GitRemoteTransportError::description() const
{
    switch (kind) {
    case Kind::unsupportedTransport:
        return u"The Git remote transport '"_s + transport + u"' is not supported."_s;
    case Kind::malformedRemote:
        return u"The Git remote URL is malformed."_s;
    case Kind::embeddedCredentials:
        return u"Git remote URLs must not contain credentials."_s;
    case Kind::controlCharacters:
        return u"Git remote URLs must not contain control characters."_s;
    case Kind::ambiguousGitHubPath:
        return u"The GitHub remote must identify exactly one owner and repository."_s;
    }
    return {};
}

QString GitRemoteTransport::gitHubHost()
{
    static const QString host = RemoteURLs::gitHubWeb().host().toLower();
    return host;
}

bool GitRemoteTransport::containsControlCharacters(const QString &text)
{
    for (const char32_t scalar : text.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

std::expected<GitRemoteTransport, GitRemoteTransportError>
GitRemoteTransport::parse(const QString &remote)
{
    if (remote.isEmpty())
        return std::unexpected(GitRemoteTransportError::malformedRemote());
    if (containsControlCharacters(remote))
        return std::unexpected(GitRemoteTransportError::controlCharacters());
    const TransportResult kind
        = remote.contains(u"://"_s) ? parseURLForm(remote) : parseScpForm(remote);
    if (!kind)
        return std::unexpected(kind.error());
    return GitRemoteTransport(remote, *kind);
}

std::optional<QString> GitRemoteTransport::canonicalGitHubHTTPSURL() const
{
    if (!isGitHubHTTPS() && !isGitHubSSH())
        return std::nullopt;
    return u"https://"_s + gitHubHost() + u'/' + m_kind.owner + u'/' + m_kind.repository
        + u".git"_s;
}

} // namespace kestrune
