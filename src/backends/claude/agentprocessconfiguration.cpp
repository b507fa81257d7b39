#include "backends/claude/agentprocessconfiguration.h"

#include <QLocale>

namespace kestrune {

// The shortest text that reads back to the same double; an integral value keeps one
// fractional digit (5 is "5.0").
static QString budgetText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    const bool plainInteger = std::all_of(text.cbegin(), text.cend(), [](QChar character) {
        return character.isDigit() || character == u'-';
    });
    if (plainInteger)
        text += QStringLiteral(".0");
    return text;
}

QStringList AgentProcessConfiguration::arguments() const
{
    QStringList arguments{QStringLiteral("--input-format"),  QStringLiteral("stream-json"),
                          QStringLiteral("--output-format"), QStringLiteral("stream-json"),
                          QStringLiteral("--verbose"),       QStringLiteral("--include-partial-messages"),
                          QStringLiteral("--permission-prompt-tool=stdio")};
    if (sessionID)
        arguments << QStringLiteral("--resume") << *sessionID;
    if (permissionMode)
        arguments << QStringLiteral("--permission-mode") << *permissionMode;
    for (const QString &tool : allowedTools)
        arguments << QStringLiteral("--allowedTools") << tool;
    for (const QString &directory : additionalDirectories)
        arguments << QStringLiteral("--add-dir") << directory;
    if (maxTurns)
        arguments << QStringLiteral("--max-turns") << QString::number(*maxTurns);
    if (maxBudgetUSD)
        arguments << QStringLiteral("--max-budget-usd") << budgetText(*maxBudgetUSD);
    if (model)
        arguments << QStringLiteral("--model") << *model;
    if (effort)
        arguments << QStringLiteral("--effort") << *effort;
    if (systemPromptAppend)
        arguments << QStringLiteral("--append-system-prompt") << *systemPromptAppend;
    arguments << additionalArguments;
    return arguments;
}

AgentProcessConfiguration AgentProcessConfiguration::withSessionID(std::optional<QString> value) const
{
    AgentProcessConfiguration copy = *this;
    copy.sessionID = std::move(value);
    return copy;
}

QString ClaudeModelID::withoutBracketSuffix(const QString &model)
{
    const qsizetype bracket = model.lastIndexOf(u'[');
    return bracket >= 0 && model.endsWith(u']') ? model.left(bracket) : model;
}

QString ClaudeModelID::cliArgument(const QString &model, bool supportsOneMillionContext)
{
    const QString base = withoutBracketSuffix(model);
    if (!supportsOneMillionContext || base.isEmpty())
        return base;
    return base + QStringLiteral("[1m]");
}

} // namespace kestrune
