#include "backends/acp/acpproviderdefinition.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace kestrune;
using Definition = ACPProviderDefinition;

static const char *minimalDocument = R"({"id":"acme","displayName":"Acme",
    "icon":{"kind":"symbol","name":"bolt"},"urls":{},"endpointModes":["managedProcess"]})";

// The minimal document with `key` set to the JSON `value`.
static QJsonObject withKey(const char *key, const char *value)
{
    QJsonObject object = test::jsonObject(minimalDocument);
    object.insert(QString::fromUtf8(key),
                  QJsonDocument::fromJson(QByteArray("[") + value + "]").array().first());
    return object;
}

TEST(ACPProviderDefinition, ReadsAMinimalDocumentWithDefaultsAndWritesThemOut)
{
    const JsonResult<Definition> read = Definition::fromJson(test::jsonObject(minimalDocument));
    ASSERT_TRUE(read) << read.error().description().toStdString();
    const Definition &d = *read;
    EXPECT_EQ(d.id, ACPProviderID{u"acme"_qs});
    EXPECT_EQ(d.icon.kind, Definition::IconReference::Kind::symbol);
    EXPECT_EQ(d.description, std::nullopt);
    EXPECT_EQ(d.binary, std::nullopt);
    EXPECT_EQ(d.launch, std::nullopt);
    EXPECT_EQ(d.authentication, std::nullopt);
    EXPECT_EQ(d.validation, std::nullopt);
    EXPECT_TRUE(d.settings.isEmpty());
    EXPECT_TRUE(std::holds_alternative<Definition::MCPTemplate::Disabled>(d.mcp.value));
    EXPECT_EQ(d.manifestSelection.kind, Definition::ManifestSelectionRule::Kind::firstCompatible);
    EXPECT_EQ(d.runDefaults, (Definition::RunDefaults{}));
    EXPECT_EQ(d.promptSteeringPolicy, Definition::PromptSteeringPolicy::immediate);
    EXPECT_EQ(d.promptCancellationPolicy, Definition::PromptCancellationPolicy::protocolCancel);
    EXPECT_EQ(d.modelEffortUpdatePolicy, Definition::ModelEffortUpdatePolicy::live());
    EXPECT_EQ(d.thoughtStreamSupport, Definition::ThoughtStreamSupport::modelDependent);

    const QJsonObject written = d.toJson();
    EXPECT_EQ(written, test::jsonObject(R"({"id":"acme","displayName":"Acme",
        "icon":{"kind":"symbol","name":"bolt"},"urls":{},"endpointModes":["managedProcess"],
        "settings":[],"mcp":{"mode":"disabled"},"manifestSelection":{"strategy":"firstCompatible"},
        "runDefaults":{"mode":"stream","sessionReusePolicy":"reuseWhenAvailable"},
        "promptSteeringPolicy":"immediate","promptCancellationPolicy":"protocolCancel",
        "modelEffortUpdatePolicy":{"strategy":"live"},"thoughtStreamSupport":"modelDependent"})"));
    EXPECT_EQ(Definition::fromJson(written), d);
}

TEST(ACPProviderDefinition, ReadsToolServerTemplatesWithTheirOwnDefaults)
{
    const auto stdio
        = Definition::fromJson(withKey("mcp", R"({"mode":"externalStdio","executable":"b"})"));
    ASSERT_TRUE(stdio);
    const auto &bridge = std::get<Definition::ExternalStdioMCPTemplate>(stdio->mcp.value);
    EXPECT_EQ(bridge.serverName, u"kestrune"_qs);
    EXPECT_TRUE(bridge.arguments.isEmpty() && bridge.environment.isEmpty());
    EXPECT_EQ(bridge.workingDirectory,
              Definition::LaunchTemplate::WorkingDirectory::agentSessionWorktree);
    EXPECT_FALSE(bridge.required);
    EXPECT_EQ(stdio->toJson().value(u"mcp"_qs).toObject(),
              test::jsonObject(R"({"mode":"externalStdio","serverName":"kestrune","executable":"b",
                  "arguments":[],"environment":{},"workingDirectory":"agentSessionWorktree",
                  "required":false})"));
    // Alone, the payload record needs every key.
    EXPECT_FALSE(
        Definition::ExternalStdioMCPTemplate::fromJson(test::jsonObject(R"({"executable":"b"})")));

    const auto http = Definition::fromJson(
        withKey("mcp", R"({"mode":"builtInHTTP","serverName":"k","urlPlaceholder":"${u}"})"));
    ASSERT_TRUE(http);
    EXPECT_FALSE(std::get<Definition::BuiltInHTTPMCPTemplate>(http->mcp.value).required);
    EXPECT_EQ(Definition::fromJson(http->toJson()), *http);
}

TEST(ACPProviderDefinition, RefusesMalformedDocuments)
{
    struct Case
    {
        const char *key;
        const char *value;
    };
    const QList<Case> refused{
        {"id", R"({"raw":"acme"})"},
        {"displayName", "null"},
        {"icon", R"({"kind":"url"})"},
        {"icon", R"({"kind":"url","url":"not a url"})"},
        {"icon", R"({"kind":"emoji","name":"x"})"},
        {"endpointModes", R"(["ManagedProcess"])"},
        {"endpointModes", R"("managedProcess")"},
        {"mcp", R"({"mode":"builtInHTTP","serverName":"k"})"},
        {"mcp", R"({"mode":"sse"})"},
        {"launch", R"({"executable":"resolvedBinary","arguments":[],"environment":{},
                      "workingDirectory":"inherited","startupTimeoutSeconds":30})"},
        {"settings", R"([{"key":"k","label":"K","type":"string","required":false,
                         "isAdvanced":false,"isSecret":false}])"},
        {"settings", R"([{"key":"k","label":"K","type":"string","options":[],"required":false,
                         "isAdvanced":false,"isSecret":false,"validation":{"pattern":"x"}}])"},
        {"settings", R"([{"key":"k","label":"K","type":"integer","options":[],"required":false,
                         "isAdvanced":false,"isSecret":false,
                         "defaultValue":{"kind":"integer","value":"12"}}])"},
        {"settings", R"([{"key":"k","label":"K","type":"integer","options":[],"required":false,
                         "isAdvanced":false,"isSecret":false,
                         "defaultValue":{"kind":"integer","value":1.5}}])"},
        {"settings", R"([{"key":"k","label":"K","type":"string","options":[],"required":false,
                         "isAdvanced":false,"isSecret":false,
                         "defaultValue":{"kind":"string","value":3}}])"},
        {"runDefaults", R"({"mode":"stream"})"},
        {"thoughtStreamSupport", R"("ModelDependent")"},
        {"binary", R"({"kind":"pathLookup","names":"opencode"})"},
    };
    for (const Case &c : refused)
        EXPECT_FALSE(Definition::fromJson(withKey(c.key, c.value))) << c.key << ' ' << c.value;
    EXPECT_FALSE(Definition::fromJson(test::jsonObject(R"({"id":"x","displayName":"X",
        "icon":{"kind":"symbol","name":"b"},"urls":{}})")));
}

TEST(ACPProviderDefinition, ReadsEveryOptionalFormAndKeepsItOnTheWayBack)
{
    QJsonObject document = withKey("settings", R"([{"key":"n","label":"N","type":"integer",
        "options":[{"value":{"kind":"boolean","value":true},"label":"yes"}],"required":true,
        "isAdvanced":true,"isSecret":false,"defaultValue":{"kind":"integer","value":30},
        "validation":{"allowedValues":[{"kind":"double","value":2.5}]}}])");
    document.insert(u"id"_qs, u""_qs); // an empty id reads; the validator refuses it
    document.insert(u"icon"_qs, test::jsonObject(R"({"kind":"file","path":"/i.png","url":"x"})"));
    document.insert(u"urls"_qs, test::jsonObject(R"({"docs":"https://example.com/docs?a=1"})"));
    document.insert(u"launch"_qs, test::jsonObject(R"({"executable":"configuredPath",
        "arguments":["--port","${port}"],"environment":{"A":"b"},"workingDirectory":"inherited",
        "startupTimeoutSeconds":30,"shutdownTimeoutSeconds":2.5})"));
    document.insert(u"runDefaults"_qs,
                    test::jsonObject(R"({"mode":"stream","sessionReusePolicy":"alwaysNew"})"));
    document.insert(u"modelEffortUpdatePolicy"_qs,
                    test::jsonObject(R"({"strategy":"advertisedConfigOptions"})"));
    document.insert(u"manifestSelection"_qs,
                    test::jsonObject(R"({"strategy":"preferredName","name":"agent"})"));
    document.insert(u"unknownKey"_qs, 1);

    const JsonResult<Definition> read = Definition::fromJson(document);
    ASSERT_TRUE(read) << read.error().description().toStdString();
    EXPECT_EQ(read->id.rawValue, QString());
    EXPECT_EQ(read->icon.path, u"/i.png"_qs);
    EXPECT_EQ(read->settings.front().defaultValue->integer, 30);
    EXPECT_EQ(read->launch->startupTimeoutSeconds, 30.0);
    const auto policy = read->modelEffortUpdatePolicy;
    EXPECT_EQ(policy.strategy,
              Definition::ModelEffortUpdatePolicy::Strategy::advertisedConfigOptions);
    EXPECT_EQ(policy.modelConfigOptionID, std::nullopt);

    const QJsonObject written = read->toJson();
    EXPECT_FALSE(written.contains(u"unknownKey"_qs));
    EXPECT_EQ(written[u"icon"_qs].toObject().keys(), (QStringList{u"kind"_qs, u"path"_qs}));
    const QJsonObject validation = written[u"settings"_qs][0][u"validation"_qs].toObject();
    EXPECT_EQ(validation.keys(), QStringList{u"allowedValues"_qs});
    EXPECT_EQ(Definition::fromJson(written), *read);

    const auto advertised
        = Definition::ModelEffortUpdatePolicy::advertisedConfigOptions(u"model"_qs, u"effort"_qs);
    EXPECT_EQ(advertised.toJson(), test::jsonObject(R"({"strategy":"advertisedConfigOptions",
        "modelConfigOptionID":"model","effortConfigOptionID":"effort"})"));
}
