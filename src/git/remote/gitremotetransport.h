#pragma once

#include <QString>

#include <expected>

namespace kestrune {

// Why a remote text was refused, with its user-facing sentence.
struct GitRemoteTransportError {
    enum class Kind {
        unsupportedTransport,
        malformedRemote,
        embeddedCredentials,
        controlCharacters,
        ambiguousGitHubPath,
    };

    Kind kind = Kind::malformedRemote;
    QString transport; // unsupportedTransport

    static GitRemoteTransportError unsupportedTransport(const QString &transport)
    {
        return {Kind::unsupportedTransport, transport};
    }
    static GitRemoteTransportError malformedRemote() { return {Kind::malformedRemote, {}}; }
    static GitRemoteTransportError embeddedCredentials()
    {
        return {Kind::embeddedCredentials, {}};
    }
    static GitRemoteTransportError controlCharacters() { return {Kind::controlCharacters, {}}; }
    static GitRemoteTransportError ambiguousGitHubPath()
    {
        return {Kind::ambiguousGitHubPath, {}};
    }

    QString description() const;

    bool operator==(const GitRemoteTransportError &) const = default;
};

// How a remote is reached, from its configured URL: the GitHub host over HTTPS or SSH, another
// HTTPS or SSH host, or a local path. Parsing is pure and refuses every other form.
class GitRemoteTransport {
public:
    struct Kind {
        enum class Case { githubHTTPS, githubSSH, https, ssh, localPath };

        Case tag = Case::localPath;
        QString owner;      // githubHTTPS, githubSSH: as written
        QString repository; // githubHTTPS, githubSSH: without one trailing ".git"
        QString host;       // https, ssh: lower-cased

        bool operator==(const Kind &) const = default;
    };

    static std::expected<GitRemoteTransport, GitRemoteTransportError> parse(const QString &remote);

    // The GitHub host that every comparison uses, lower-cased.
    static QString gitHubHost();
    // True when `text` holds a character of the Unicode categories Cc or Cf.
    static bool containsControlCharacters(const QString &text);

    const QString &originalURL() const { return m_originalURL; }
    const Kind &kind() const { return m_kind; }
    bool isGitHubHTTPS() const { return m_kind.tag == Kind::Case::githubHTTPS; }
    bool isGitHubSSH() const { return m_kind.tag == Kind::Case::githubSSH; }
    // "https://<GitHub host>/<owner>/<repository>.git" for both GitHub kinds, none otherwise.
    std::optional<QString> canonicalGitHubHTTPSURL() const;

    bool operator==(const GitRemoteTransport &) const = default;

private:
    GitRemoteTransport(QString originalURL, Kind kind)
        : m_originalURL(std::move(originalURL)), m_kind(std::move(kind))
    {
    }

    QString m_originalURL;
    Kind m_kind;
};

} // namespace kestrune
