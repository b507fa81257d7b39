// Status and diffs: the read side of a worktree's changes.
#include "git/gitservice.h"

#include "core/graphemes.h"
#include "git/gitcommands.h"
#include "git/gitrefname.h"

#include <QHash>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

// Untracked files larger than this are not read for a line count (reported as unknown).
constexpr qint64 lineCountLimit = 8 * 1024 * 1024;
constexpr qsizetype descriptionLimit = 4000;

struct StatusEntry
{
    QString filePath; // "old -> new" for a rename or copy
    GitFileChange::Status status = GitFileChange::Status::modified;
    std::optional<GitFileChangePaths> renamePaths;
};

// Status entries by the path the file has now, in the order git listed them.
struct StatusMap
{
    QStringList keys;
    QHash<QString, StatusEntry> entries;

    void insert(const QString &key, const StatusEntry &entry)
    {
        if (!entries.contains(key))
            keys.append(key);
        entries.insert(key, entry);
    }
};

GitFileChange::Status statusFromCode(QStringView code)
{
    using S = GitFileChange::Status;
    if (code.contains(u'?'))
        return S::untracked;
    if (code.contains(u'A'))
        return S::added;
    if (code.contains(u'D'))
        return S::deleted;
    if (code.contains(u'R'))
        return S::renamed;
    if (code.contains(u'C'))
        return S::copied;
    return S::modified;
}

// "XY path\0", and for a rename or copy "XY new\0old\0": NUL-separated fields are unquoted, so a
// name is never confused with the " -> " of a rename.
StatusMap parseStatus(const QByteArray &output)
{
    StatusMap map;
    const QList<QByteArray> fields = output.split('\0');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString field = QString::fromUtf8(fields.at(i));
        if (field.size() < 4)
            continue;
        const QStringView code = QStringView(field).first(2);
        StatusEntry entry{field.sliced(3), statusFromCode(code), std::nullopt};
        if ((code.contains(u'R') || code.contains(u'C')) && i + 1 < fields.size()) {
            const QString oldPath = QString::fromUtf8(fields.at(++i));
            entry.renamePaths = GitFileChangePaths{oldPath, entry.filePath};
            entry.filePath = oldPath + u" -> "_s + entry.filePath;
        }
        const QString key = entry.renamePaths ? entry.renamePaths->newPath : entry.filePath;
        map.insert(key, entry);
    }
    return map;
}

std::optional<qint64> countField(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The lines of a file as an untracked or added change counts them; nullopt when the file is not
// a regular file, is too large, cannot be read or is not UTF-8. Never follows a link and never
// blocks on a pipe or device.
std::optional<qint64> lineCount(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat info{};
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > lineCountLimit)
        return std::nullopt;
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= lineCountLimit) {
        bytes.resize(info.st_size);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
    } else {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (bytes.isEmpty())
        return 0;
    return bytes.count('\n') + (bytes.endsWith('\n') ? 0 : 1);
}

GitFileChange lineCountedChange(const StatusEntry &entry, const QString &worktree)
{
    using S = GitFileChange::Status;
    const QString path = entry.renamePaths ? entry.renamePaths->newPath : entry.filePath;
    const std::optional<qint64> lines = lineCount(worktree + u'/' + path);
    GitFileChange change{entry.filePath, -1, -1, entry.status, entry.renamePaths};
    if (lines) {
        change.additions = entry.status == S::untracked || entry.status == S::added ? *lines : 0;
        change.deletions = 0;
    }
    return change;
}

GitChangeSummary summaryFromStatusMap(const StatusMap &map, const QString &worktree,
                                      const QSet<QString> &seen = {})
{
    GitChangeSummary summary;
    for (const QString &key : map.keys) {
        if (!seen.contains(key))
            summary.files.append(lineCountedChange(map.entries.value(key), worktree));
    }
    return summary;
}

QString boundedDiff(const QString &diff)
{
    if (Graphemes::count(diff) <= descriptionLimit)
        return u"Diff:\n"_s + diff;
    return u"Diff (truncated):\n"_s + Graphemes::prefix(diff, descriptionLimit) + u"\n... (truncated)"_s;
}

} // namespace

QString GitService::decodeQuotedGitPath(const QString &text)
{
    if (text.isEmpty() || !text.startsWith(u'"') || !text.endsWith(u'"'))
        return text;
    const QString inner = text.size() < 2 ? QString() : text.sliced(1, text.size() - 2);
    QByteArray bytes;
    const auto isOctal = [](QChar c) { return c >= u'0' && c <= u'7'; };
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c != u'\\') {
            bytes += QString(c).toUtf8();
            continue;
        }
        if (i + 1 == inner.size()) {
            bytes += '\\';
            break;
        }
        const QChar next = inner.at(++i);
        if (isOctal(next)) {
            int value = next.digitValue();
            for (int digits = 1; digits < 3 && i + 1 < inner.size() && isOctal(inner.at(i + 1)); ++digits)
                value = value * 8 + inner.at(++i).digitValue();
            bytes += char(std::min(value, 255));
            continue;
        }
        static const QHash<QChar, char> escapes{{u'a', 7},  {u'b', 8},  {u'f', 12}, {u'n', 10}, {u'r', 13},
                                                {u't', 9},  {u'v', 11}, {u'"', 34}, {u'\\', 92}};
        if (const auto it = escapes.constFind(next); it != escapes.cend())
            bytes += *it;
        else
            bytes += QString(next).toUtf8();
    }
    return QString::fromUtf8(bytes);
}

QCoro::Task<GitResult<GitChangeSummary>> GitService::diffSummary(QString worktree,
                                                                 std::stop_token cancellation)
{
    const GitRunResult status = co_await run(GitCommands::statusIncludingUntracked() << u"-z"_s,
                                             worktree, cancellation);
    const StatusMap map = parseStatus(status ? status->stdoutData : QByteArray());

    const GitRunResult numstat = co_await run(GitCommands::diffAgainstHeadNumstat() << u"-z"_s,
                                              worktree, cancellation);
    if (!numstat || numstat->exitCode != 0 || numstat->stdoutData.trimmed().isEmpty())
        co_return summaryFromStatusMap(map, worktree);

    // "added\tdeleted\tpath\0", or for a rename "added\tdeleted\t\0old\0new\0".
    GitChangeSummary summary;
    QSet<QString> seen;
    const QList<QByteArray> fields = numstat->stdoutData.split('\0');
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QList<QByteArray> parts = fields.at(i).split('\t');
        if (parts.size() != 3)
            continue;
        std::optional<GitFileChangePaths> renamePaths;
        QString path = QString::fromUtf8(parts.at(2));
        if (parts.at(2).isEmpty()) {
            if (i + 2 >= fields.size())
                break;
            renamePaths = GitFileChangePaths{QString::fromUtf8(fields.at(i + 1)),
                                             QString::fromUtf8(fields.at(i + 2))};
            path = renamePaths->oldPath + u" -> "_s + renamePaths->newPath;
            i += 2;
        }
        const QString key = renamePaths ? renamePaths->newPath : path;
        const auto entry = map.entries.constFind(key);
        GitFileChange change{entry != map.entries.cend() ? entry->filePath : path,
                             countField(parts.at(0)).value_or(-1), countField(parts.at(1)).value_or(-1),
                             entry != map.entries.cend() ? entry->status : GitFileChange::Status::modified,
                             renamePaths};
        summary.files.append(change);
        seen.insert(key);
    }
    summary.files.append(summaryFromStatusMap(map, worktree, seen).files);
    co_return summary;
}

QCoro::Task<GitResult<GitText>> GitService::diffDescription(QString worktree, std::stop_token cancellation)
{
    std::stop_source diffStop;
    std::stop_callback forward(cancellation, [&diffStop] { diffStop.request_stop(); });
    QCoro::Task<GitRunResult> statusRun = run(GitCommands::status(), worktree, cancellation);
    QCoro::Task<GitRunResult> diffRun = run(GitCommands::diffAgainstHead(), worktree, diffStop.get_token());
    const GitRunResult status = co_await std::move(statusRun);
    if (!status) {
        diffStop.request_stop();
        co_await std::move(diffRun);
        co_return std::unexpected(GitServiceError{status.error()});
    }
    const GitRunResult diff = co_await std::move(diffRun);
    if (!diff)
        co_return std::unexpected(GitServiceError{diff.error()});

    QStringList parts;
    if (const QString changed = status->stdout.trimmed(); !changed.isEmpty())
        parts << u"Changed files:\n"_s + changed;
    if (const QString patch = diff->stdout.trimmed(); !patch.isEmpty())
        parts << boundedDiff(patch);
    co_return GitText{parts.join(u"\n\n"_s)};
}

QCoro::Task<GitResult<GitText>> GitService::branchDiffDescription(QString base, QString worktree,
                                                                  std::stop_token cancellation)
{
    if (!GitRefName::isSafe(base))
        co_return std::unexpected(GitServiceError{GitError::invalidBranchName(base)});
    std::stop_source diffStop;
    std::stop_callback forward(cancellation, [&diffStop] { diffStop.request_stop(); });
    QCoro::Task<GitRunResult> logRun = run(
        {u"log"_s, u"--oneline"_s, u"--end-of-options"_s, base + u"..HEAD"_s}, worktree, cancellation);
    QCoro::Task<GitRunResult> diffRun = run(
        {u"diff"_s, u"--end-of-options"_s, base + u"...HEAD"_s}, worktree, diffStop.get_token());
    const GitRunResult log = co_await std::move(logRun);
    if (!log) {
        diffStop.request_stop();
        co_await std::move(diffRun);
        co_return std::unexpected(GitServiceError{log.error()});
    }
    const GitRunResult diff = co_await std::move(diffRun);
    if (!diff)
        co_return std::unexpected(GitServiceError{diff.error()});

    QStringList parts;
    if (const QString patch = diff->stdout.trimmed(); !patch.isEmpty())
        parts << u"Diff:\n"_s + patch;
    if (const QString commits = log->stdout.trimmed(); !commits.isEmpty())
        parts << u"Commits (secondary context only):\n"_s + commits;
    co_return GitText{parts.join(u"\n\n"_s)};
}

QCoro::Task<QStringList> GitService::listFiles(QString worktree, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::listTrackedAndUntrackedFiles(), worktree,
                                             cancellation);
    if (!result || result->exitCode != 0)
        co_return QStringList();
    QStringList files;
    for (const QByteArray &piece : result->stdoutData.split('\0')) {
        if (!piece.isEmpty())
            files.append(QString::fromUtf8(piece));
    }
    co_return files;
}

} // namespace kestrune
