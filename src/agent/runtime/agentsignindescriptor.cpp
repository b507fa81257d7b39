#include "agent/runtime/agentsignindescriptor.h"

namespace kestrune {

namespace AgentSignInRegistry {

const QList<AgentSignInDescriptor> &descriptors()
{
    using Id = AgentExecutableIdentifier;
    using Check = AgentSignInDescriptor::Check;
    using Interpretation = AgentSignInDescriptor::Interpretation;
    static const QList<AgentSignInDescriptor> all{
        {Id::claudeCode,
         {Check::Kind::command,
          {QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")},
          {Interpretation::Kind::jsonBool, QStringLiteral("loggedIn")},
          {}},
         {QStringLiteral("auth"), QStringLiteral("login")}},
        {Id::codex,
         {Check::Kind::command,
          {QStringLiteral("login"), QStringLiteral("status")},
          {Interpretation::Kind::exitCodeZero, {}},
          {}},
         {QStringLiteral("login")}},
        {Id::opencode, {}, {QStringLiteral("providers"), QStringLiteral("login")}},
        {Id::cursor,
         {Check::Kind::command,
          {QStringLiteral("status")},
          {Interpretation::Kind::statusText, {}},
          {}},
         {QStringLiteral("login")}},
        {Id::grok,
         {Check::Kind::credentialsFile, {}, {}, QStringLiteral(".grok/auth.json")},
         {QStringLiteral("login")}},
    };
    return all;
}

const AgentSignInDescriptor &descriptor(AgentExecutableIdentifier id)
{
    for (const AgentSignInDescriptor &entry : descriptors()) {
        if (entry.id == id)
            return entry;
    }
    Q_UNREACHABLE();
}

} // namespace AgentSignInRegistry

bool AgentSignInErrorSignature::indicatesSignedOut(const QString &text)
{
    static const QStringList authorizationFailures{
        QStringLiteral("403"), QStringLiteral("forbidden"), QStringLiteral("permission denied")};
    static const QStringList signedOutPhrases{QStringLiteral("not logged in"),
                                              QStringLiteral("not signed in"),
                                              QStringLiteral("not authenticated"),
                                              QStringLiteral("run /login"),
                                              QStringLiteral("login required"),
                                              QStringLiteral("authentication required"),
                                              QStringLiteral("authentication_error"),
                                              QStringLiteral("unauthorized"),
                                              QStringLiteral("401"),
                                              QStringLiteral("missing bearer"),
                                              QStringLiteral("invalid api key"),
                                              QStringLiteral("invalid_api_key"),
                                              QStringLiteral("session has expired"),
                                              QStringLiteral("session expired"),
                                              QStringLiteral("token has expired"),
                                              QStringLiteral("token expired"),
                                              QStringLiteral("please sign in"),
                                              QStringLiteral("sign in again"),
                                              QStringLiteral("please log in")};
    const QString lowered = text.toLower();
    if (lowered.isEmpty())
        return false;
    const auto contained = [&lowered](const QString &phrase) { return lowered.contains(phrase); };
    if (std::any_of(authorizationFailures.cbegin(), authorizationFailures.cend(), contained))
        return false;
    return std::any_of(signedOutPhrases.cbegin(), signedOutPhrases.cend(), contained);
}

} // namespace kestrune
