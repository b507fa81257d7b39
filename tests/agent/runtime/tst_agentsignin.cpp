#include "agent/runtime/agentsetupprobe.h"
#include "agent/runtime/agentsigninprobe.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kestrune;
using Id = AgentExecutableIdentifier;

namespace {

struct Scripted
{
    AgentExecutableProcessResult result;
    QList<AgentExecutableProcessInvocation> runs;
};

QCoro::Task<AgentExecutableProcessResult> scriptedRun(std::shared_ptr<Scripted> scripted,
                                                      AgentExecutableProcessInvocation invocation)
{
    scripted->runs.append(invocation);
    co_return scripted->result;
}

AgentSignInState probeWith(Id tool, AgentExecutableProcessResult result,
                           std::shared_ptr<Scripted> scripted = std::make_shared<Scripted>())
{
    scripted->result = std::move(result);
    AgentSignInProbe probe(
        QStringLiteral("/home/x"), 5.0,
        [scripted](AgentExecutableProcessInvocation invocation) {
            return scriptedRun(scripted, std::move(invocation));
        },
        AgentSignInProbe::readFileFromDisk);
    ResolvedAgentExecutable executable{
        tool, QStringLiteral("/bin/tool"), QStringLiteral("1.0"), {}};
    executable.launchEnvironment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    return QCoro::waitFor(probe.probe(AgentSignInRegistry::descriptor(tool), executable));
}

AgentExecutableProcessResult output(const char *out, const char *err = "", int exitCode = 0,
                                    bool timedOut = false)
{
    return {QString::fromUtf8(out), QString::fromUtf8(err), exitCode, timedOut};
}

} // namespace

TEST(AgentSignInProbe, ReadsClaudeCodesJSONStatus)
{
    using S = AgentSignInState;
    auto scripted = std::make_shared<Scripted>();
    EXPECT_EQ(probeWith(Id::claudeCode, output("Checking…\n{\"loggedIn\": false}\n"), scripted),
              S::signedOut);
    EXPECT_EQ(
        scripted->runs.first().arguments,
        (QStringList{QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")}));
    EXPECT_EQ(scripted->runs.first().executablePath, QStringLiteral("/bin/tool"));
    EXPECT_EQ(scripted->runs.first().environment.value(QStringLiteral("TERM")),
              QStringLiteral("dumb"));
    EXPECT_EQ(probeWith(Id::claudeCode, output("", "{\"loggedIn\":false}", 1)), S::signedOut);
    EXPECT_EQ(probeWith(Id::claudeCode, output("{\"loggedIn\":true,\"x\":{}}")), S::signedIn);
    EXPECT_EQ(probeWith(Id::claudeCode, output("} then { \"loggedIn\": true")), S::unknown);
    EXPECT_EQ(probeWith(Id::claudeCode, output("{\"loggedIn\":\"yes\"}")), S::unknown);
    EXPECT_EQ(probeWith(Id::claudeCode, output("{\"loggedIn\":true}", "", -1)), S::unknown);
}

TEST(AgentSignInProbe, ReadsExitCodesAndStatusTexts)
{
    using S = AgentSignInState;
    EXPECT_EQ(probeWith(Id::codex, output("", "", 0)), S::signedIn);
    EXPECT_EQ(probeWith(Id::codex, output("", "", 1)), S::signedOut);
    EXPECT_EQ(probeWith(Id::codex, output("", "", SIGTERM, true)), S::unknown);
    EXPECT_EQ(probeWith(Id::cursor, output("Error 403: Not logged in")), S::unknown);
    EXPECT_EQ(probeWith(Id::cursor, output("✓ LOGGED IN AS dev@example.com")), S::signedIn);
    EXPECT_EQ(probeWith(Id::cursor, output("", "Session has expired, please log in")),
              S::signedOut);
    EXPECT_EQ(probeWith(Id::cursor, output("All good?")), S::unknown);
    EXPECT_EQ(probeWith(Id::opencode, output("", "", -1)), S::signedIn);
    EXPECT_FALSE(AgentSignInRegistry::descriptor(Id::opencode).requiresSignIn());
    EXPECT_TRUE(AgentSignInRegistry::descriptor(Id::grok).requiresSignIn());
}

TEST(AgentSignInErrorSignature, RecognisesSignedOutTexts)
{
    EXPECT_FALSE(AgentSignInErrorSignature::indicatesSignedOut(QString()));
    EXPECT_TRUE(
        AgentSignInErrorSignature::indicatesSignedOut(QStringLiteral("SESSION HAS EXPIRED")));
    EXPECT_TRUE(AgentSignInErrorSignature::indicatesSignedOut(QStringLiteral("HTTP 401")));
    EXPECT_FALSE(AgentSignInErrorSignature::indicatesSignedOut(QStringLiteral("401 Forbidden")));
    EXPECT_FALSE(AgentSignInErrorSignature::indicatesSignedOut(QStringLiteral("all fine")));
}

TEST(AgentSignInProbe, DecidesGrokFromThePresenceOfItsCredentials)
{
    QTemporaryDir home;
    AgentSignInProbe probe(home.path());
    const AgentSignInDescriptor grok = AgentSignInRegistry::descriptor(Id::grok);
    const ResolvedAgentExecutable executable{Id::grok, QStringLiteral("/bin/grok"), {}, {}};
    const QString file = home.filePath(QStringLiteral(".grok/auth.json"));
    struct Case
    {
        std::optional<QByteArray> contents; // none: no file
        AgentSignInState expected;
    };
    const Case cases[] = {
        {std::nullopt, AgentSignInState::signedOut},
        {QByteArray("{}"), AgentSignInState::signedOut},
        {QByteArray("{\"token\":\"secret\"}"), AgentSignInState::signedIn},
        {QByteArray("[1]"), AgentSignInState::unknown},
        {QByteArray(""), AgentSignInState::unknown},
        {QByteArray("{broken"), AgentSignInState::unknown},
    };
    for (const Case &c : cases) {
        QFile::remove(file);
        if (c.contents)
            test::writeFile(file, *c.contents);
        EXPECT_EQ(QCoro::waitFor(probe.probe(grok, executable)), c.expected)
            << (c.contents ? c.contents->toStdString() : "no file");
    }
    // A file that exists but cannot be read.
    QFile::remove(file);
    QDir().mkpath(file);
    EXPECT_EQ(QCoro::waitFor(probe.probe(grok, executable)), AgentSignInState::unknown);
}

TEST(AgentSignInProbe, ProbesEveryToolTogether)
{
    AgentSignInProbe probe(QStringLiteral("/nonexistent-home"));
    EXPECT_TRUE(QCoro::waitFor(probe.probeAll({})).isEmpty());
    const auto states = QCoro::waitFor(
        probe.probeAll({{Id::opencode, {Id::opencode, QStringLiteral("/bin/opencode"), {}, {}}},
                        {Id::grok, {Id::grok, QStringLiteral("/bin/grok"), {}, {}}},
                        {Id::codex, {Id::codex, QStringLiteral("/nonexistent/codex"), {}, {}}}}));
    EXPECT_EQ(states.value(Id::opencode), AgentSignInState::signedIn);
    EXPECT_EQ(states.value(Id::grok), AgentSignInState::signedOut);
    EXPECT_EQ(states.value(Id::codex), AgentSignInState::unknown); // could not be started
}

TEST(AgentSetupProbe, ReportsWhichToolsAreInstalled)
{
    const AgentSetupProbe probe([](const QString &name) {
        return name == QStringLiteral("claude") ? std::optional(QStringLiteral("/x/claude"))
                                                : std::nullopt;
    });
    const QList<AgentSetupStatus> statuses =
        probe.probe({{QStringLiteral("a"), QStringLiteral("claude")},
                     {QStringLiteral("b"), QStringLiteral("grok")}});
    EXPECT_EQ(statuses,
              (QList<AgentSetupStatus>{{QStringLiteral("a"), AgentSetupState::installed,
                                        QStringLiteral("/x/claude"), AgentSignInState::unknown},
                                       {QStringLiteral("b"), AgentSetupState::notInstalled,
                                        std::nullopt, AgentSignInState::unknown}}));
    EXPECT_EQ(AgentSetupProbe::resolveExecutablePath(QStringLiteral("sh")).has_value(),
              QFileInfo::exists(QStringLiteral("/usr/bin/sh"))
                  || QFileInfo::exists(QStringLiteral("/bin/sh")));
}

TEST(AgentSignInProbe, AsksARealFakeAgentForItsStatus)
{
    QTemporaryDir folder;
    const QString tool = folder.filePath(QStringLiteral("claude"));
    test::writeFile(tool, "#!/bin/sh\n"
                          "if [ \"$1 $2 $3\" = 'auth status --json' ]; then\n"
                          "  echo 'Checking credentials'; echo '{\"loggedIn\": true}'\n"
                          "else exit 2; fi\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ResolvedAgentExecutable claude{AgentExecutableIdentifier::claudeCode, tool,
                                         QStringLiteral("2.1.400"),
                                         QProcessEnvironment::systemEnvironment()};
    AgentSignInProbe probe(folder.path());
    EXPECT_EQ(QCoro::waitFor(probe.probe(AgentSignInRegistry::descriptor(Id::claudeCode), claude)),
              AgentSignInState::signedIn);
    // The same tool under Codex's rule: its status command exits 2.
    EXPECT_EQ(QCoro::waitFor(probe.probe(AgentSignInRegistry::descriptor(Id::codex), claude)),
              AgentSignInState::signedOut);
}
