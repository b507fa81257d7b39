// How the session treats the tool's permission requests, questions and errors.
#include "backends/claude/claudebackend.h"

#include "agent/runtime/agentsignindescriptor.h"
#include "mcp/mcpserver.h"

namespace kestrune {

using StructuredQuestion = AgentStreamEvent::StructuredQuestion;

PermissionAction
ClaudeBackend::classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &request)
{
    PermissionAction action;
    if (MCPServer::isKestruneToolName(request.toolName)) {
        action.kind = PermissionAction::Kind::autoApprove;
    } else if (request.toolName == u"ExitPlanMode") {
        action.kind = PermissionAction::Kind::planApproval;
        action.fallbackToAccumulated = true;
        const std::optional<QString> plan = request.input.value(QStringLiteral("plan")).stringValue();
        if (plan && !plan->isEmpty())
            action.planMarkdown = plan;
    } else if (request.toolName == u"AskUserQuestion") {
        action.kind = PermissionAction::Kind::userInput;
        action.questions = parseStructuredQuestions(request.input);
        action.rawInput = request.input;
    }
    return action; // presentToUser for EnterPlanMode and every other tool
}

QList<StructuredQuestion> ClaudeBackend::parseStructuredQuestions(const AgentJSONValue::Object &input)
{
    if (const std::optional<AgentJSONValue::Array> questions
        = input.value(QStringLiteral("questions")).arrayValue()) {
        QList<StructuredQuestion> parsed;
        for (const AgentJSONValue &element : *questions) {
            const std::optional<AgentJSONValue::Object> object = element.objectValue();
            if (!object)
                continue;
            const std::optional<QString> text = object->value(QStringLiteral("question")).stringValue();
            if (!text)
                continue;
            StructuredQuestion question;
            question.question = *text;
            question.header = object->value(QStringLiteral("header")).stringValue();
            question.multiSelect = object->value(QStringLiteral("multiSelect")).boolValue().value_or(false);
            const AgentJSONValue::Array options
                = object->value(QStringLiteral("options")).arrayValue().value_or(AgentJSONValue::Array());
            for (const AgentJSONValue &option : options) {
                const std::optional<AgentJSONValue::Object> fields = option.objectValue();
                if (!fields)
                    continue;
                const std::optional<QString> label = fields->value(QStringLiteral("label")).stringValue();
                if (!label)
                    continue;
                question.options.append(AgentStreamEvent::QuestionOption{
                    *label, fields->value(QStringLiteral("description")).stringValue().value_or(QString())});
            }
            parsed.append(std::move(question));
        }
        return parsed;
    }
    StructuredQuestion single;
    single.question = input.value(QStringLiteral("question"))
                          .stringValue()
                          .value_or(QStringLiteral("The agent has a question for you."));
    return {single};
}

SessionError::Kind ClaudeBackend::classifyError(const AgentStreamEvent::StreamError &error)
{
    if (error.code == u"rate_limit")
        return SessionError::Kind::rateLimit;
    if (error.code == u"api_overloaded")
        return SessionError::Kind::turnError;
    if (AgentSignInErrorSignature::indicatesSignedOut(error.message))
        return SessionError::Kind::signInRequired;
    return SessionError::Kind::fatal;
}

bool ClaudeBackend::isCompactionCommand(const QString &text,
                                        const QList<AgentAttachment> &attachments) const
{
    return attachments.isEmpty() && text.trimmed().toLower() == u"/compact";
}

} // namespace kestrune
