#include "backends/claude/claudemodelcatalogcache.h"

#include "agent/runtime/agentprocessenvironment.h"
#include "backends/claude/agentprocessconfiguration.h"
#include "agent/agentjsonfields.h"
#include "core/childprocess.h"
#include "core/linesplitter.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QThread>

#include <csignal>

namespace kestrune {

namespace Fields = AgentJSONFields;

namespace {

// Waits for the one control response that answers the probe's request; the first finish wins.
class ControlResponseReader
{
public:
    explicit ControlResponseReader(QString requestID) : m_requestID(std::move(requestID)) {}

    void append(QByteArrayView bytes)
    {
        std::optional<QJsonObject> match;
        {
            std::lock_guard lock(m_lock);
            if (m_isFinished)
                return;
            for (const QByteArray &line : m_lines.append(bytes)) {
                const QJsonDocument document = QJsonDocument::fromJson(line);
                if (!document.isObject())
                    continue;
                const QJsonObject message = document.object();
                if (Fields::string(message, QStringLiteral("type")) != u"control_response")
                    continue;
                const std::optional<QJsonObject> response
                    = Fields::object(message, QStringLiteral("response"));
                if (!response
                    || Fields::string(*response, QStringLiteral("request_id")) != m_requestID)
                    continue;
                match = message;
                break;
            }
        }
        if (match)
            finish(std::move(match));
    }

    void finish(std::optional<QJsonObject> result)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_isFinished)
                return;
            m_isFinished = true;
            m_result = std::move(result);
        }
        m_semaphore.release();
    }

    // The matching message, or none after a timeout or an end without it.
    std::optional<QJsonObject> wait(int milliseconds)
    {
        if (!m_semaphore.tryAcquire(1, milliseconds))
            return std::nullopt;
        std::lock_guard lock(m_lock);
        return m_result;
    }

private:
    const QString m_requestID;
    QSemaphore m_semaphore;
    std::mutex m_lock; // guards the fields below
    LineSplitter m_lines;
    std::optional<QJsonObject> m_result;
    bool m_isFinished = false;
};

bool endsWithin(const ChildProcess &child, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (!child.isRunning())
            return true;
        QThread::msleep(20);
    }
    return !child.isRunning();
}

// The tool ends when its input ends; one that does not is asked, then forced.
void tearDown(ChildProcess &child)
{
    child.closeStandardInput();
    if (endsWithin(child, 500))
        return;
    child.signal(SIGTERM);
    if (endsWithin(child, 500))
        return;
    child.signal(SIGKILL);
}

const QSet<QString> &knownEffortLevels()
{
    static const QSet<QString> levels{QStringLiteral("low"), QStringLiteral("medium"),
                                      QStringLiteral("high"), QStringLiteral("xhigh"),
                                      QStringLiteral("max")};
    return levels;
}

std::optional<QStringList> effortLevels(const QJsonObject &model)
{
    if (Fields::boolean(model, QStringLiteral("supportsEffort")) != true)
        return std::nullopt;
    const std::optional<QStringList> listed
        = Fields::stringArray(model.value(QStringLiteral("supportedEffortLevels")));
    if (!listed)
        return std::nullopt;
    QStringList known;
    for (const QString &level : *listed) {
        if (knownEffortLevels().contains(level))
            known.append(level);
    }
    return known.isEmpty() ? std::nullopt : std::optional(known);
}

} // namespace

std::optional<QString> ClaudeCLIModelProbe::catalogIdentifier(const QString &raw)
{
    static const QRegularExpression date(QStringLiteral("-\\d{8}$"));
    static const QRegularExpression catalogForm(QStringLiteral("^claude-[a-z0-9-]+$"));
    QString id = ClaudeModelID::withoutBracketSuffix(raw);
    const QRegularExpressionMatch dated = date.match(id);
    if (dated.hasMatch())
        id.truncate(dated.capturedStart());
    if (!catalogForm.match(id).hasMatch())
        return std::nullopt;
    return id;
}

std::optional<QList<ClaudeCLIModelInfo>>
ClaudeCLIModelProbe::parse(const QJsonObject &controlResponse)
{
    const std::optional<QJsonObject> response
        = Fields::object(controlResponse, QStringLiteral("response"));
    if (!response || Fields::string(*response, QStringLiteral("subtype")) != u"success")
        return std::nullopt;
    const std::optional<QJsonObject> answer = Fields::object(*response, QStringLiteral("response"));
    if (!answer)
        return std::nullopt;
    const std::optional<QJsonArray> models = Fields::arrayOfObjects(*answer, QStringLiteral("models"));
    if (!models)
        return std::nullopt;

    QList<ClaudeCLIModelInfo> entries;
    QList<bool> exact;
    for (const QJsonValue &element : *models) {
        const QJsonObject model = element.toObject();
        const std::optional<QString> value = Fields::string(model, QStringLiteral("value"));
        if (!value || *value == u"default")
            continue;
        const QString source = Fields::string(model, QStringLiteral("resolvedModel")).value_or(*value);
        const std::optional<QString> id = catalogIdentifier(source);
        if (!id)
            continue;
        const bool isExact = catalogIdentifier(*value) == id;
        ClaudeCLIModelInfo entry{*id,
                                 Fields::string(model, QStringLiteral("displayName")).value_or(*id),
                                 effortLevels(model)};
        const auto earlier = std::find_if(entries.begin(), entries.end(),
                                          [&](const ClaudeCLIModelInfo &e) { return e.id == *id; });
        if (earlier == entries.end()) {
            entries.append(std::move(entry));
            exact.append(isExact);
            continue;
        }
        const qsizetype position = earlier - entries.begin();
        if (!exact.at(position) && isExact) {
            entries[position] = std::move(entry);
            exact[position] = true;
        }
    }
    return entries.isEmpty() ? std::nullopt : std::optional(entries);
}

std::optional<QList<ClaudeCLIModelInfo>> ClaudeCLIModelProbe::loadModels()
{
    ProcessLaunch launch;
    launch.program = m_executablePath;
    launch.arguments = {QStringLiteral("-p"), QStringLiteral("--input-format"),
                        QStringLiteral("stream-json"), QStringLiteral("--output-format"),
                        QStringLiteral("stream-json"), QStringLiteral("--verbose"),
                        QStringLiteral("--settings"), QStringLiteral("{\"disableAllHooks\":true}"),
                        QStringLiteral("--strict-mcp-config")};
    launch.environment = AgentProcessEnvironment::mergedEnvironment(
        m_executablePath, std::nullopt, std::nullopt, qint32(QCoreApplication::applicationPid()),
        QProcessEnvironment::systemEnvironment());
    launch.workingDirectory = QDir::homePath();
    launch.standardInput = ProcessLaunch::Channel::pipe;
    launch.standardOutput = ProcessLaunch::Channel::pipe;
    launch.standardError = ProcessLaunch::Channel::null;

    const auto reader = std::make_shared<ControlResponseReader>(QStringLiteral("probe-1"));
    ChildProcess::Handlers handlers;
    handlers.output = [reader](ProcessStream, QByteArrayView bytes) { reader->append(bytes); };
    // All output has been read by then.
    handlers.finished = [reader](const ProcessExit &) { reader->finish(std::nullopt); };
    auto started = ChildProcess::start(launch, std::move(handlers));
    if (!started)
        return std::nullopt;
    const std::shared_ptr<ChildProcess> child = std::move(*started);
    child->write(QByteArrayLiteral(
        "{\"type\":\"control_request\",\"request_id\":\"probe-1\",\"request\":{\"subtype\":\"initialize\"}}\n"));
    const std::optional<QJsonObject> answer = reader->wait(int(m_timeoutSeconds * 1000));
    tearDown(*child);
    return answer ? parse(*answer) : std::nullopt;
}

} // namespace kestrune
