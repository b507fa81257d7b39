#include "agent/agenttooluse.h"

#include "agent/pathtext.h"
#include "core/graphemes.h"

namespace kestrune {

// The text under `key`, when it holds text.
static std::optional<QString> textInput(const AgentJSONValue::Object &input, const QString &key)
{
    const auto it = input.constFind(key);
    if (it == input.cend())
        return std::nullopt;
    return it->stringValue();
}

static QString derivedSummary(const AgentToolUse &use)
{
    const QString &name = use.toolName;
    if (name == u"Read" || name == u"Edit" || name == u"Write") {
        if (const auto path = textInput(use.input, QStringLiteral("file_path")))
            return name + u' ' + PathText::lastPathComponent(*path);
        return name;
    }
    if (name == u"Bash") {
        if (const auto command = textInput(use.input, QStringLiteral("command")))
            return name + u": " + Graphemes::prefix(*command, 80);
        return name;
    }
    if (name == u"Glob" || name == u"Grep") {
        if (const auto pattern = textInput(use.input, QStringLiteral("pattern")))
            return name + u": " + *pattern;
        return name;
    }
    if (name == u"Agent") {
        if (const auto description = textInput(use.input, QStringLiteral("description")))
            return name + u": " + *description;
        return name;
    }
    if (name == u"Workflow") {
        for (const char16_t *key : {u"name", u"description"}) {
            const auto text = textInput(use.input, QString::fromUtf16(key));
            if (text && !text->isEmpty())
                return u"dynamic workflow: " + *text;
        }
        return QStringLiteral("dynamic workflow");
    }
    if (name == u"TodoWrite")
        return QStringLiteral("Updating tasks");
    return name;
}

QString AgentToolUse::summary() const
{
    QString derived = derivedSummary(*this);
    if (derived == toolName && restoredSummary)
        return *restoredSummary;
    return derived;
}

QString AgentToolUse::systemImageName() const
{
    static constexpr std::pair<const char16_t *, const char16_t *> icons[] = {
        {u"Read", u"doc.text"},
        {u"Edit", u"pencil"},
        {u"Write", u"doc.badge.plus"},
        {u"Bash", u"terminal"},
        {u"Glob", u"doc.text.magnifyingglass"},
        {u"Grep", u"magnifyingglass"},
        {u"Agent", u"person.crop.circle"},
        {u"Workflow", u"flowchart"},
        {u"TodoWrite", u"checklist"},
    };
    for (const auto &[name, icon] : icons) {
        if (toolName == QStringView(name))
            return QString::fromUtf16(icon);
    }
    return QStringLiteral("wrench");
}

QString AgentToolUse::jsonString(Status status)
{
    switch (status) {
    case Status::pending:
    case Status::running:
        return QStringLiteral("running");
    case Status::completed:
        return QStringLiteral("completed");
    case Status::failed:
        break;
    }
    return QStringLiteral("failed");
}

AgentToolUse::Status AgentToolUse::statusFromJsonString(const std::optional<QString> &text)
{
    return text && *text == u"failed" ? Status::failed : Status::completed;
}

} // namespace kestrune
