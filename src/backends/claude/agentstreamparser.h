#pragma once

#include "agent/agentstreamevent.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace kestrune {

// Whether the application's environment holds KESTRUNE_AGENT_VERBOSE_LOG (any value, the empty
// one included): then every output chunk and line type of the Claude Code child is logged.
// Read once per process.
bool isAgentStreamVerboseLoggingEnabled();

// Turns the stream-json output of the Claude Code tool into stream events: keeps the text after
// the last line feed between calls and decodes every complete line on its own, by its "type"
// (and for some types a "subtype" or an inner event). Lines that are not JSON objects with a
// string "type", and keys of the wrong JSON type, yield nothing; no call ever fails.
//
// The lock guards the tail only; decoding runs outside it, so any thread may call the members.
// The owner calls them from one thread at a time to keep events in line order.
class AgentStreamParser
{
public:
    // Appends the chunk and returns the events of every line it completed, in order.
    QList<AgentStreamEvent> parse(const QString &chunk);
    // The events of the unfinished last line, which is dropped from the buffer.
    QList<AgentStreamEvent> flush();
    void reset();

    // The statuses that end a background task, matched exactly.
    static const QSet<QString> &terminalTaskStatuses();

    // The system-line decoders.
    static std::optional<AgentStreamEvent> parseSystemEvent(const QJsonObject &line);
    static std::optional<AgentStreamEvent> parseTaskProgress(const QJsonObject &line);
    struct MCPServers
    {
        QStringList names;
        QMap<QString, QString> statuses;
    };
    static MCPServers parseMCPServers(const QJsonValue &value);

    // One trimmed line; exposed for the benchmark.
    static QList<AgentStreamEvent> parseLine(QStringView line);

private:
    static QList<AgentStreamEvent> parseLines(const QStringList &lines);

    std::mutex m_lock; // guards m_buffer
    QString m_buffer;
};

} // namespace kestrune
