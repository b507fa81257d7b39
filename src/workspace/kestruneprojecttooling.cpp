#include "workspace/kestruneprojecttooling.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace kestrune {

namespace {

QString standardized(const QString &path)
{
    return QUrl::fromLocalFile(path).adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash)
        .toLocalFile();
}

// Folders that Apple's tools present as one item; the scan never enters them.
bool isPackage(const QString &name)
{
    static const QSet<QString> extensions{
        QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"), QStringLiteral("app"),
        QStringLiteral("bundle"),    QStringLiteral("framework"),   QStringLiteral("playground"),
        QStringLiteral("xcassets"),  QStringLiteral("xcframework"),
    };
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
}

enum class EntryType { directory, symbolicLink, other };

EntryType typeOf(int directoryFd, const dirent *entry)
{
    switch (entry->d_type) {
    case DT_DIR:
        return EntryType::directory;
    case DT_LNK:
        return EntryType::symbolicLink;
    case DT_UNKNOWN:
        break;
    default:
        return EntryType::other;
    }
    struct stat status {};
    if (fstatat(directoryFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryType::other; // judged by its name alone
    if (S_ISLNK(status.st_mode))
        return EntryType::symbolicLink;
    return S_ISDIR(status.st_mode) ? EntryType::directory : EntryType::other;
}

bool isBetter(const KestruneProjectTooling::ScannedCandidate &candidate,
              const std::optional<KestruneProjectTooling::ScannedCandidate> &best)
{
    if (!best)
        return true;
    if (candidate.depth != best->depth)
        return candidate.depth < best->depth;
    if (candidate.priority != best->priority)
        return candidate.priority < best->priority;
    return candidate.path < best->path;
}

} // namespace

namespace KestruneProjectTooling {

bool isIgnoredDirectoryName(const QString &name)
{
    static const QSet<QString> names{QStringLiteral(".build"),      QStringLiteral(".git"),
                                     QStringLiteral(".swiftpm"),    QStringLiteral("DerivedData"),
                                     QStringLiteral("build"),       QStringLiteral("node_modules")};
    return names.contains(name);
}

std::optional<ScannedCandidate> bestCandidate(const QString &folder, const Classifier &classify)
{
    // Level by level: a candidate found on one level cannot be beaten by a deeper one, so the
    // scan ends with the first level that has one.
    std::optional<ScannedCandidate> best;
    QStringList level{standardized(folder)};
    for (int depth = 1; depth <= maximumDepth && !level.isEmpty() && !best; ++depth) {
        QStringList next;
        for (const QString &directory : std::as_const(level)) {
            // The root may be reached through a link; nothing below it is.
            const int fd = ::open(QFile::encodeName(directory).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth > 1 ? O_NOFOLLOW : 0));
            if (fd < 0)
                continue;
            const std::unique_ptr<DIR, int (*)(DIR *)> stream(fdopendir(fd), &closedir);
            if (!stream) {
                ::close(fd);
                continue;
            }
            while (const dirent *entry = readdir(stream.get())) {
                if (entry->d_name[0] == '.')
                    continue; // hidden, "." and ".."
                const QString name = QFile::decodeName(entry->d_name);
                const EntryType type = typeOf(fd, entry);
                if (type == EntryType::symbolicLink || isIgnoredDirectoryName(name))
                    continue;
                const QString path = directory + u'/' + name;
                if (const std::optional<int> priority = classify(name, path)) {
                    const ScannedCandidate candidate{path, depth, *priority};
                    if (isBetter(candidate, best))
                        best = candidate;
                }
                if (type == EntryType::directory && !isPackage(name))
                    next.append(path);
            }
        }
        level = std::move(next);
    }
    return best;
}

std::optional<QString> detectPreferredProjectFile(const QString &folder)
{
    const std::optional<ScannedCandidate> best =
        bestCandidate(folder, [](const QString &name, const QString &) -> std::optional<int> {
            const QString extension = name.mid(name.lastIndexOf(u'.') + 1).toLower();
            if (!name.contains(u'.'))
                return std::nullopt;
            if (extension == u"xcworkspace")
                return 0;
            if (extension == u"xcodeproj")
                return 1;
            return std::nullopt;
        });
    if (!best)
        return std::nullopt;
    return best->path;
}

bool supportsProjectTools(const QString &folder)
{
    return detectPreferredProjectFile(folder).has_value();
}

bool isAppleProject(const QString &folder)
{
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Package.swift"))))
        return true;
    const std::optional<QString> preferred = detectPreferredProjectFile(folder);
    return preferred || ProjectGenerator::detectManifest(folder, preferred);
}

} // namespace KestruneProjectTooling

namespace ProjectGenerator {

namespace {

bool isManifestName(const QString &name)
{
    return name == u"project.yml" || name == u"project.yaml";
}

} // namespace

QString Manifest::workingDirectory() const
{
    return QFileInfo(url).path();
}

size_t qHash(const Manifest &manifest, size_t seed)
{
    return qHashMulti(seed, toRawValue(manifest.kind), manifest.url);
}

std::optional<Manifest> detectManifest(const QString &folder,
                                       const std::optional<QString> &preferredProjectFile)
{
    const std::optional<QString> preferredFolder =
        preferredProjectFile ? std::optional(standardized(QFileInfo(*preferredProjectFile).path()))
                             : std::nullopt;
    const auto best = KestruneProjectTooling::bestCandidate(
        folder, [&](const QString &name, const QString &path) -> std::optional<int> {
            if (!isManifestName(name))
                return std::nullopt;
            return preferredFolder && standardized(QFileInfo(path).path()) == *preferredFolder ? 0 : 1;
        });
    if (!best || !isManifestName(QFileInfo(best->path).fileName()))
        return std::nullopt;
    return Manifest{Kind::xcodegen, best->path};
}

std::optional<Manifest> detectManifest(const QString &folder, bool requiresMissingProjectFile)
{
    const std::optional<QString> preferred = KestruneProjectTooling::detectPreferredProjectFile(folder);
    if (requiresMissingProjectFile && preferred)
        return std::nullopt;
    return detectManifest(folder, preferred);
}

} // namespace ProjectGenerator

} // namespace kestrune
