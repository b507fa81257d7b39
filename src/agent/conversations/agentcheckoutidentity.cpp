#include "agent/conversations/agentcheckoutidentity.h"

#include <QDir>
#include <QStringDecoder>

#include <cerrno>

namespace kestrune::AgentCheckoutIdentity {

namespace {

constexpr qint64 identityFileLimit = 4096;

// The folder named by the text of a ".git" or "commondir" file: trimmed, absolute or relative
// to `base`; empty fails with `missing`. Text that is not UTF-8 or holds NUL fails with
// `invalid`, as does a ".git" text without its "gitdir:" prefix.
AgentConversationResult<QString> namedFolder(const QByteArray &bytes, const QString &base,
                                             const char *prefix, const char *invalid,
                                             const char *missing)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    const QLatin1String expected(prefix);
    if (decoder.hasError() || text.contains(QChar(0)) || !text.startsWith(expected))
        return std::unexpected(AgentConversationStoreError::invalidAsset(QLatin1String(invalid)));
    const QString named = text.mid(expected.size()).trimmed();
    if (named.isEmpty())
        return std::unexpected(AgentConversationStoreError::invalidAsset(QLatin1String(missing)));
    // Resolved as the system resolves it, so later reads see no "..".
    const QString path = named.startsWith(u'/') ? named : QDir(base).filePath(named);
    const QString canonical = QDir(path).canonicalPath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

AgentConversationResult<QString> of(AgentConversationFiles &files, const QString &folder)
{
    const AgentConversationResult<QString> folderIdentity = files.directoryIdentity(folder);
    if (!folderIdentity)
        return folderIdentity;
    const QString checkout = QDir(folder).canonicalPath();
    const QString dotGit = checkout + QStringLiteral("/.git");
    if (!files.exists(dotGit))
        return *folderIdentity + QStringLiteral(":directory");

    QString gitFolder = dotGit;
    AgentConversationResult<QString> gitIdentity = files.directoryIdentity(dotGit);
    if (!gitIdentity && gitIdentity.error().posixCode() == ENOTDIR) {
        const auto bytes = files.readOriginal(dotGit, identityFileLimit);
        if (!bytes)
            return std::unexpected(bytes.error());
        const auto named = namedFolder(*bytes, checkout, "gitdir:", "Invalid checkout identity",
                                       "Missing checkout identity");
        if (!named)
            return named;
        gitFolder = *named;
        gitIdentity = files.directoryIdentity(gitFolder);
    }
    if (!gitIdentity)
        return gitIdentity;

    const QString commondir = gitFolder + QStringLiteral("/commondir");
    if (!files.exists(commondir))
        return *folderIdentity + u':' + *gitIdentity;
    const auto bytes = files.readOriginal(commondir, identityFileLimit);
    if (!bytes)
        return std::unexpected(bytes.error());
    const auto common = namedFolder(*bytes, gitFolder, "", "Invalid repository identity",
                                    "Missing repository identity");
    if (!common)
        return common;
    const AgentConversationResult<QString> commonIdentity = files.directoryIdentity(*common);
    if (!commonIdentity)
        return commonIdentity;
    return *folderIdentity + u':' + *gitIdentity + u':' + *commonIdentity;
}

QStringList inodeComponents(const QString &identity)
{
    const QStringList parts = identity.split(u':');
    QStringList result;
    qsizetype i = 0;
    for (; i + 1 < parts.size(); i += 2) {
        bool deviceOk = false;
        bool inodeOk = false;
        parts[i].toULongLong(&deviceOk);
        parts[i + 1].toULongLong(&inodeOk);
        // toULongLong accepts a leading "+" or blanks; only plain digits count here.
        const auto digits = [](const QString &s) {
            return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) {
                return c >= u'0' && c <= u'9';
            });
        };
        if (!deviceOk || !inodeOk || !digits(parts[i]) || !digits(parts[i + 1]))
            break;
        result.append(parts[i + 1]);
    }
    result.append(parts.mid(i));
    return result;
}

} // namespace kestrune::AgentCheckoutIdentity
