#include "mcp/askusertool.h"

#include <QSet>

namespace kestrune {

using namespace Qt::StringLiterals;
using Key = MCPToolPromptCatalog::Key;

namespace {

// A string member trimmed of white space and line breaks; none when absent, not a string or blank.
std::optional<QString> nonBlankString(const MCPValue::Object &object, const QString &name)
{
    const std::optional<QString> text = object.value(name).stringValue();
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

MCPValue property(const char *type, const QString &description)
{
    return MCPValue::object({{u"type"_s, MCPValue::string(QString::fromLatin1(type))},
                             {u"description"_s, MCPValue::string(description)}});
}

MCPValue names(std::initializer_list<QString> list)
{
    MCPValue::Array array;
    for (const QString &name : list)
        array.append(MCPValue::string(name));
    return MCPValue::array(std::move(array));
}

} // namespace

AskUserTool::AskUserTool(MCPToolPromptCatalog prompts, Ask ask)
    : m_prompts(std::move(prompts))
    , m_ask(std::move(ask))
{
}

QString AskUserTool::description() const
{
    return m_prompts[Key::askUserToolDescription];
}

MCPValue AskUserTool::inputSchema() const
{
    const MCPValue option = MCPValue::object({
        {u"type"_s, MCPValue::string(u"object"_s)},
        {u"required"_s, names({u"label"_s, u"description"_s})},
        {u"properties"_s,
         MCPValue::object(
             {{u"label"_s, property("string", m_prompts[Key::askUserOptionLabelDescription])},
              {u"description"_s,
               property("string", m_prompts[Key::askUserOptionDescriptionDescription])}})},
    });
    MCPValue::Object options{
        {u"type"_s, MCPValue::string(u"array"_s)},
        {u"description"_s, MCPValue::string(m_prompts[Key::askUserOptionsDescription])},
        {u"items"_s, option},
        {u"minItems"_s, MCPValue::number(2)}};
    const MCPValue question = MCPValue::object({
        {u"type"_s, MCPValue::string(u"object"_s)},
        {u"required"_s, names({u"question"_s, u"options"_s})},
        {u"properties"_s,
         MCPValue::object(
             {{u"question"_s, property("string", m_prompts[Key::askUserQuestionDescription])},
              {u"header"_s, property("string", m_prompts[Key::askUserHeaderDescription])},
              {u"options"_s, MCPValue::object(std::move(options))},
              {u"multiSelect"_s,
               property("boolean", m_prompts[Key::askUserMultiSelectDescription])}})},
    });
    MCPValue::Object questions{
        {u"type"_s, MCPValue::string(u"array"_s)},
        {u"description"_s, MCPValue::string(m_prompts[Key::askUserQuestionsDescription])},
        {u"items"_s, question}};
    MCPValue::Object properties{{u"questions"_s, MCPValue::object(std::move(questions))}};
    return MCPValue::object({{u"type"_s, MCPValue::string(u"object"_s)},
                             {u"properties"_s, MCPValue::object(std::move(properties))},
                             {u"required"_s, names({u"questions"_s})}});
}

std::optional<MCPQuestion> AskUserTool::parseQuestion(const MCPValue &value)
{
    const MCPValue::Object *object = value.objectValue();
    if (!object)
        return std::nullopt;
    MCPQuestion question;
    const std::optional<QString> text = nonBlankString(*object, u"question"_s);
    const MCPValue optionsValue = object->value(u"options"_s);
    const MCPValue::Array *options = optionsValue.arrayValue();
    if (!text || !options)
        return std::nullopt;
    question.question = *text;
    for (const MCPValue &element : *options) {
        const MCPValue::Object *option = element.objectValue();
        if (!option || option->isEmpty())
            return std::nullopt;
        const std::optional<QString> label = nonBlankString(*option, u"label"_s);
        const std::optional<QString> description = nonBlankString(*option, u"description"_s);
        if (!label || !description)
            return std::nullopt;
        question.options.append({*label, *description});
    }
    if (object->contains(u"header"_s)) {
        question.header = nonBlankString(*object, u"header"_s);
        if (!question.header)
            return std::nullopt;
    }
    if (object->contains(u"multiSelect"_s)) {
        const std::optional<bool> multiSelect = object->value(u"multiSelect"_s).boolValue();
        if (!multiSelect)
            return std::nullopt;
        question.multiSelect = *multiSelect;
    }
    return question;
}

MCPToolResult AskUserTool::errorResult(Key key, const QHash<QString, QString> &placeholders) const
{
    return MCPToolResult{m_prompts.text(key, placeholders), true, std::nullopt};
}

std::optional<MCPToolResult> AskUserTool::argumentError(const MCPRequest &request,
                                                        QList<MCPQuestion> &questions) const
{
    const MCPValue questionsValue = request.arguments.value(u"questions"_s);
    const MCPValue::Array *elements = questionsValue.arrayValue();
    if (!elements)
        return errorResult(Key::askUserErrorQuestionsRequired);
    if (elements->isEmpty())
        return errorResult(Key::askUserErrorQuestionRequired);
    for (const MCPValue &element : *elements) {
        std::optional<MCPQuestion> question = parseQuestion(element);
        if (!question)
            return errorResult(Key::askUserErrorMalformedQuestion);
        questions.append(std::move(*question));
    }

    QSet<QString> seen;
    for (const MCPQuestion &question : questions) {
        if (seen.contains(question.question))
            return errorResult(Key::askUserErrorDuplicateQuestion,
                               {{u"question"_s, question.question}});
        seen.insert(question.question);
    }
    for (const MCPQuestion &question : questions) {
        if (question.options.size() < 2) {
            return errorResult(Key::askUserErrorTooFewOptions,
                               {{u"minimum"_s, u"2"_s},
                                {u"question"_s, question.question},
                                {u"count"_s, QString::number(question.options.size())}});
        }
    }
    for (const MCPQuestion &question : questions) {
        QSet<QString> labels;
        for (const MCPQuestionOption &option : question.options) {
            if (labels.contains(option.label))
                return errorResult(Key::askUserErrorDuplicateOption,
                                   {{u"question"_s, question.question}});
            labels.insert(option.label);
        }
    }
    return std::nullopt;
}

QCoro::Task<MCPToolResult> AskUserTool::call(MCPRequest request) const
{
    QList<MCPQuestion> questions;
    if (std::optional<MCPToolResult> refused = argumentError(request, questions))
        co_return *refused;
    const Ask ask = m_ask;
    co_return co_await ask(request.sessionID, std::move(questions));
}

} // namespace kestrune
