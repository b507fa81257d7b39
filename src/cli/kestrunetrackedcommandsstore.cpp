#include "cli/kestrunetrackedcommandsstore.h"

#include "core/graphemes.h"

#include <algorithm>

namespace kestrune {

// UTF-8 length of UTF-16 text without encoding it.
static qint64 utf8Length(QStringView text)
{
    qint64 bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            bytes += 4, ++i;
        else
            bytes += 3;
    }
    return bytes;
}

void KestruneTrackedCommandsStore::registerCommand(const QUuid &id, KestruneCLICommand command,
                                                   const QStringList &arguments,
                                                   const QDateTime &startedAt)
{
    std::function<void()> replaced;
    std::lock_guard guard(m_lock);
    Record record;
    record.id = id;
    record.command = command;
    record.arguments = arguments;
    record.startedAt = startedAt;
    if (auto it = m_records.find(id); it != m_records.end())
        replaced = std::move(it->second.cancellationAction);
    m_records.insert_or_assign(id, std::move(record));
    pruneCompletedRecords(startedAt);
}

QList<KestruneCommandOutputLine> KestruneTrackedCommandsStore::appendOutput(const QUuid &id, const QString &text,
                                                                          Line::Stream stream,
                                                                          const QDateTime &timestamp)
{
    std::lock_guard guard(m_lock);
    const auto it = m_records.find(id);
    if (it == m_records.end())
        return {};
    Record &record = it->second;
    const bool out = stream == Line::Stream::stdout;
    (out ? record.stdout : record.stderr) += text;
    QString &buffer = out ? record.stdoutBuffer : record.stderrBuffer;
    buffer += text;
    const QList<Line> lines = drainLines(buffer, stream, timestamp);
    record.outputLines += lines;
    return lines;
}

void KestruneTrackedCommandsStore::setCancellationAction(const QUuid &id, std::function<void()> action)
{
    std::function<void()> replaced;
    std::lock_guard guard(m_lock);
    if (const auto it = m_records.find(id); it != m_records.end()) {
        replaced = std::move(it->second.cancellationAction);
        it->second.cancellationAction = std::move(action);
    } else {
        replaced = std::move(action);
    }
}

void KestruneTrackedCommandsStore::invokeCancellation(const QUuid &id)
{
    std::function<void()> action;
    {
        std::lock_guard guard(m_lock);
        if (const auto it = m_records.find(id); it != m_records.end())
            action = it->second.cancellationAction;
    }
    if (action)
        action();
}

QList<KestruneCommandOutputLine> KestruneTrackedCommandsStore::markCompleted(const QUuid &id, qint32 exitCode,
                                                                           const QDateTime &finishedAt)
{
    return finish(id, exitCode, std::nullopt, finishedAt);
}

QList<KestruneCommandOutputLine> KestruneTrackedCommandsStore::markFailed(const QUuid &id, const QString &description,
                                                                        const QDateTime &finishedAt)
{
    return finish(id, std::nullopt, description, finishedAt);
}

QList<KestruneCommandOutputLine> KestruneTrackedCommandsStore::finish(const QUuid &id, std::optional<qint32> exitCode,
                                                                    std::optional<QString> failureDescription,
                                                                    const QDateTime &finishedAt)
{
    std::function<void()> released; // destroyed after the lock
    std::lock_guard guard(m_lock);
    const auto it = m_records.find(id);
    if (it == m_records.end())
        return {};
    Record &record = it->second;
    const QList<Line> trailing = flushTrailingLines(record, finishedAt);
    record.outputLines += trailing;
    record.finishedAt = finishedAt;
    record.exitCode = exitCode;
    record.failureDescription = std::move(failureDescription);
    released = std::exchange(record.cancellationAction, {});
    compactRetainedOutput(record);
    pruneCompletedRecords(finishedAt);
    return trailing;
}

std::optional<std::pair<QString, QString>> KestruneTrackedCommandsStore::output(const QUuid &id) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_records.find(id);
    if (it == m_records.end())
        return std::nullopt;
    return std::pair{it->second.stdout, it->second.stderr};
}

std::optional<KestruneTrackedCommandSnapshot> KestruneTrackedCommandsStore::snapshot(const QUuid &id) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_records.find(id);
    if (it == m_records.end())
        return std::nullopt;
    const Record &r = it->second;
    return KestruneTrackedCommandSnapshot{r.id,       r.command,  r.arguments,   r.startedAt,
                                          r.finishedAt, !r.finishedAt, r.exitCode, r.stdout,
                                          r.stderr,   r.outputLines, r.failureDescription};
}

QList<KestruneTrackedCommandSummary> KestruneTrackedCommandsStore::summaries() const
{
    QList<KestruneTrackedCommandSummary> list;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[id, r] : m_records)
            list.append({r.id, r.command, r.arguments, r.startedAt, r.finishedAt, !r.finishedAt, r.exitCode});
    }
    std::sort(list.begin(), list.end(),
              [](const auto &a, const auto &b) { return a.startedAt < b.startedAt; });
    return list;
}

KestruneTrackedCommandDebugStats KestruneTrackedCommandsStore::debugStats() const
{
    std::lock_guard guard(m_lock);
    KestruneTrackedCommandDebugStats stats;
    for (const auto &[id, r] : m_records) {
        ++stats.recordCount;
        ++(r.finishedAt ? stats.completedCount : stats.runningCount);
        stats.retainedOutputBytes += utf8Length(r.stdout) + utf8Length(r.stderr)
                                     + utf8Length(r.stdoutBuffer) + utf8Length(r.stderrBuffer);
        for (const Line &line : r.outputLines)
            stats.retainedOutputBytes += utf8Length(line.line);
    }
    return stats;
}

QList<KestruneCommandOutputLine> KestruneTrackedCommandsStore::drainLines(QString &buffer, Line::Stream stream,
                                                                        const QDateTime &timestamp)
{
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype feed = buffer.indexOf(u'\n'); feed >= 0; feed = buffer.indexOf(u'\n', start)) {
        QStringView line = QStringView(buffer).sliced(start, feed - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines.append({timestamp, stream, line.toString()});
        start = feed + 1;
    }
    buffer.remove(0, start);
    return lines;
}

QList<KestruneCommandOutputLine> KestruneTrackedCommandsStore::flushTrailingLines(Record &record,
                                                                                const QDateTime &timestamp)
{
    QList<Line> lines;
    if (!record.stdoutBuffer.isEmpty())
        lines.append({timestamp, Line::Stream::stdout, std::exchange(record.stdoutBuffer, {})});
    if (!record.stderrBuffer.isEmpty())
        lines.append({timestamp, Line::Stream::stderr, std::exchange(record.stderrBuffer, {})});
    return lines;
}

void KestruneTrackedCommandsStore::compactRetainedOutput(Record &record)
{
    record.stdout = Graphemes::suffix(record.stdout, retainedCharactersPerStream);
    record.stderr = Graphemes::suffix(record.stderr, retainedCharactersPerStream);
    if (record.outputLines.size() > retainedLines)
        record.outputLines.remove(0, record.outputLines.size() - retainedLines);
    for (Line &line : record.outputLines) {
        if (line.line.size() > retainedCharactersPerLine)
            line.line = Graphemes::suffix(line.line, retainedCharactersPerLine);
    }
}

void KestruneTrackedCommandsStore::pruneCompletedRecords(const QDateTime &now)
{
    const QDateTime cutoff = now.addSecs(-finishedRecordLifetimeSeconds);
    std::vector<const Record *> finished;
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->second.finishedAt && *it->second.finishedAt < cutoff) {
            it = m_records.erase(it);
            continue;
        }
        if (it->second.finishedAt)
            finished.push_back(&it->second);
        ++it;
    }
    if (qsizetype(finished.size()) <= retainedFinishedRecords)
        return;
    std::sort(finished.begin(), finished.end(), [](const Record *a, const Record *b) {
        if (*a->finishedAt != *b->finishedAt)
            return *a->finishedAt < *b->finishedAt;
        return a->startedAt < b->startedAt;
    });
    const std::vector<QUuid> dropped = [&] {
        std::vector<QUuid> ids;
        for (size_t i = 0; i < finished.size() - retainedFinishedRecords; ++i)
            ids.push_back(finished[i]->id);
        return ids;
    }();
    for (const QUuid &id : dropped)
        m_records.erase(id);
}

} // namespace kestrune
