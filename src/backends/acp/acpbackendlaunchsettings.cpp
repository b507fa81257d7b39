// ACPBackend's launch settings: what the provider's launch template reads per start, and the
// tool-server entries of session set-up. Pure functions of their arguments.
#include "backends/acp/acpbackend.h"

#include <QJsonDocument>

#include <limits>

namespace kestrune {

namespace {

bool isPresent(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// OpenCode reads "permission" as one effect per tool; "bash" is its shell tool.
QJsonObject
permissionRules(std::initializer_list<std::pair<const char16_t *, const char16_t *>> rules)
{
    QJsonObject object;
    for (const auto &[action, effect] : rules)
        object.insert(QString::fromUtf16(action), QString::fromUtf16(effect));
    return object;
}

} // namespace

QMap<QString, QString> ACPBackend::providerSettings(const AgentBackendConfiguration &configuration) const
{
    if (isProvider(u"opencode"))
        return openCodeProviderSettings(configuration);
    if (isProvider(u"grok"))
        return {{QStringLiteral("model"), configuration.model.value_or(QString())},
                {QStringLiteral("approvalFlag"), grokApprovalFlag(configuration.permissionMode)}};
    // Cursor and every other provider. The process-wide Cursor model list is not kept yet, so
    // the backend model id is always the fallback spelling.
    return {{QStringLiteral("model"),
             cursorBackendModelIDFallback(configuration.model.value_or(QStringLiteral("auto")),
                                          configuration.effort)},
            {QStringLiteral("mcpURL"), configuration.mcpServerURL.value_or(QString())}};
}

QMap<QString, QString>
ACPBackend::openCodeProviderSettings(const AgentBackendConfiguration &configuration)
{
    const QString permissionMode = configuration.permissionMode.value_or(QStringLiteral("ask"));
    return {{QStringLiteral("model"), configuration.model.value_or(QString())},
            {QStringLiteral("permissionMode"), permissionMode},
            {QStringLiteral("configContent"),
             openCodeConfigContent(configuration.model, configuration.effort, permissionMode)
                 .value_or(QString())}};
}

std::optional<QString> ACPBackend::openCodeConfigContent(const std::optional<QString> &model,
                                                         const std::optional<QString> &effort,
                                                         const std::optional<QString> &permissionMode)
{
    QJsonObject document{
        {QStringLiteral("experimental"),
         QJsonObject{{QStringLiteral("mcp_timeout"), std::numeric_limits<qint32>::max()}}}};
    if (isPresent(model)) {
        document.insert(QStringLiteral("model"), *model);
        if (isPresent(effort)) {
            if (const auto split = splitProviderModelID(*model)) {
                const QJsonObject options{{QStringLiteral("reasoningEffort"), *effort}};
                const QJsonObject models{
                    {split->second, QJsonObject{{QStringLiteral("options"), options}}}};
                document.insert(QStringLiteral("provider"),
                                QJsonObject{{split->first, QJsonObject{{QStringLiteral("models"), models}}}});
            }
        }
    }
    if (permissionMode)
        document.insert(QStringLiteral("permission"), openCodePermissions(*permissionMode));
    // Qt writes keys sorted; "/" occurs only inside strings, so escaping every one is exact.
    QString text = QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
    text.replace(u'/', QStringLiteral("\\/"));
    return text;
}

QJsonObject ACPBackend::openCodePermissions(const QString &permissionMode)
{
    if (permissionMode == u"bypassPermissions" || permissionMode == u"fullAccess")
        return permissionRules({{u"bash", u"allow"}, {u"edit", u"allow"}, {u"read", u"allow"},
                                {u"glob", u"allow"}, {u"grep", u"allow"}, {u"webfetch", u"allow"},
                                {u"external_directory", u"allow"}});
    if (permissionMode == u"acceptEdits")
        return permissionRules({{u"bash", u"ask"}, {u"edit", u"allow"}, {u"webfetch", u"ask"},
                                {u"external_directory", u"ask"}});
    if (permissionMode == u"plan")
        return permissionRules({{u"bash", u"deny"}, {u"edit", u"deny"}, {u"read", u"allow"},
                                {u"glob", u"allow"}, {u"grep", u"allow"},
                                {u"external_directory", u"ask"}});
    return permissionRules({{u"bash", u"ask"}, {u"edit", u"ask"}, {u"webfetch", u"ask"},
                            {u"external_directory", u"ask"}});
}

std::optional<std::pair<QString, QString>> ACPBackend::splitProviderModelID(const QString &modelID)
{
    const qsizetype slash = modelID.indexOf(u'/');
    if (slash <= 0 || slash == modelID.size() - 1)
        return std::nullopt;
    return std::pair{modelID.left(slash), modelID.mid(slash + 1)};
}

QString ACPBackend::grokApprovalFlag(const std::optional<QString> &permissionMode)
{
    return permissionMode == u"bypassPermissions"_qs || permissionMode == u"fullAccess"_qs
        ? QStringLiteral("--always-approve")
        : QString();
}

QString ACPBackend::cursorBackendModelIDFallback(const QString &model,
                                                 const std::optional<QString> &effort)
{
    if (model != u"auto" && !model.isEmpty() && isPresent(effort))
        return model + u'-' + *effort;
    return model;
}

QJsonArray ACPBackend::mcpServerConfig(const ACPMCPDescriptor &descriptor)
{
    if (const auto *http = std::get_if<ACPMCPDescriptor::BuiltInHTTP>(&descriptor.value))
        return {QJsonObject{{QStringLiteral("type"), QStringLiteral("http")},
                            {QStringLiteral("name"), http->serverName},
                            {QStringLiteral("url"), http->url},
                            {QStringLiteral("headers"), QJsonArray{}}}};
    if (const auto *stdio = std::get_if<ACPMCPDescriptor::ExternalStdio>(&descriptor.value)) {
        QJsonArray environment;
        for (auto it = stdio->environment.cbegin(); it != stdio->environment.cend(); ++it) // by key
            environment.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                           {QStringLiteral("value"), it.value()}});
        return {QJsonObject{{QStringLiteral("name"), stdio->serverName},
                            {QStringLiteral("command"), stdio->executable},
                            {QStringLiteral("args"), QJsonArray::fromStringList(stdio->arguments)},
                            {QStringLiteral("env"), environment}}};
    }
    return {};
}

QString ACPBackend::primaryBinaryName(const ACPProviderDefinition &provider)
{
    if (provider.binary && provider.binary->kind == ACPProviderDefinition::BinaryDiscovery::Kind::pathLookup
        && !provider.binary->names.isEmpty() && !provider.binary->names.front().isEmpty())
        return provider.binary->names.front();
    return QStringLiteral("opencode");
}

} // namespace kestrune
