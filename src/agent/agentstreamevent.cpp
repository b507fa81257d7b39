#include "agent/agentstreamevent.h"

#include "agent/pathtext.h"
#include "core/graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kestrune {

using PermissionRequest = AgentStreamEvent::PermissionRequest;

// Lines split at line-feed characters, read as user-perceived characters: "\r\n" is one
// character that is not a line feed and does not split.
static QStringList lines(const QString &text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype lineStart = 0;
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (next - previous == 1 && text[previous] == u'\n') {
            result.append(text.mid(lineStart, previous - lineStart));
            lineStart = next;
        }
        previous = next;
    }
    result.append(text.mid(lineStart));
    return result;
}

static QString clamped(const QString &text, int characterLimit, int lineLimit)
{
    const QStringList all = lines(text);
    const QString joined = all.first(std::min<qsizetype>(lineLimit, all.size())).join(u'\n');
    if (Graphemes::count(joined) > characterLimit)
        return Graphemes::prefix(joined, characterLimit) + u'\u2026';
    if (all.size() > lineLimit)
        return joined + u'\u2026';
    return joined;
}

static std::optional<QString> textInput(const AgentJSONValue::Object &input, const QString &key)
{
    const auto it = input.constFind(key);
    if (it == input.cend())
        return std::nullopt;
    return it->stringValue();
}

static QString fileChangeSummary(const PermissionRequest &request)
{
    QStringList names;
    const auto addName = [&names](const AgentJSONValue::Object &object) {
        for (const char16_t *key : {u"path", u"newPath"}) {
            if (const auto path = textInput(object, QString::fromUtf16(key)))
                names.append(PathText::lastPathComponent(*path));
        }
    };
    addName(request.input);
    const auto changes = request.input.constFind(QStringLiteral("changes"));
    if (changes != request.input.cend()) {
        for (const AgentJSONValue &change :
             changes->arrayValue().value_or(AgentJSONValue::Array())) {
            if (const auto object = change.objectValue())
                addName(*object);
        }
    }
    names.removeDuplicates();
    std::sort(names.begin(), names.end());
    if (names.isEmpty())
        return request.toolName;
    return u"FileChange "
        + names.first(std::min<qsizetype>(2, names.size())).join(QStringLiteral(", "));
}

// The concrete input the tool name allows, or the bare tool name.
static QString inputSummary(const PermissionRequest &request)
{
    const QString &name = request.toolName;
    if (name == u"Bash") {
        if (const auto command = textInput(request.input, QStringLiteral("command")))
            return Graphemes::prefix(*command, 120);
        return name;
    }
    if (name == u"Read" || name == u"Edit" || name == u"Write") {
        if (const auto path = textInput(request.input, QStringLiteral("file_path")))
            return name + u' ' + PathText::lastPathComponent(*path);
        return name;
    }
    if (name == u"Grep" || name == u"Glob") {
        if (const auto pattern = textInput(request.input, QStringLiteral("pattern")))
            return name + u": " + *pattern;
        return name;
    }
    if (name == u"FileChange")
        return fileChangeSummary(request);
    if (name == u"RequestPermissions") {
        const auto permissions = request.input.constFind(QStringLiteral("permissions"));
        if (permissions == request.input.cend())
            return name;
        const AgentJSONValue::Object object
            = permissions->objectValue().value_or(AgentJSONValue::Object());
        if (object.isEmpty())
            return name;
        QStringList keys = object.keys(); // QMap keeps its keys sorted
        return u"Permissions: " + keys.join(QStringLiteral(", "));
    }
    if (name == u"Agent") {
        if (const auto description = textInput(request.input, QStringLiteral("description")))
            return u"Agent: " + *description;
        return name;
    }
    return name;
}

QString PermissionRequest::summary() const
{
    const bool described = description && !description->isEmpty();
    if (toolName == QStringView(terminalInputToolName)) {
        if (const auto typed = textInput(input, QStringLiteral("input"))) {
            QString text = u"Terminal input: " + Graphemes::prefix(typed->trimmed(), 120);
            if (described)
                text += u'\n' + *description;
            return text;
        }
    }
    const QString concrete = inputSummary(*this);
    if (!described)
        return concrete;
    // With nothing concrete to show, the banner's tool name already stands beside the text.
    if (concrete == toolName)
        return *description;
    return concrete + u'\n' + *description;
}

QString PermissionRequest::displayToolName() const
{
    QStringList words;
    qsizetype wordStart = -1;
    for (qsizetype i = 0; i <= toolName.size(); ++i) {
        const bool space = i == toolName.size() || toolName[i].isSpace();
        if (space && wordStart >= 0) {
            words.append(toolName.mid(wordStart, i - wordStart));
            wordStart = -1;
        } else if (!space && wordStart < 0) {
            wordStart = i;
        }
    }
    return clamped(words.join(u' '), toolNameCharacterLimit, 1);
}

QString PermissionRequest::displaySummary() const
{
    return clamped(summary(), summaryCharacterLimit, summaryLineLimit);
}

double AgentStreamEvent::ContextSnapshot::fraction() const
{
    if (totalTokens <= 0)
        return 0;
    return std::clamp(double(usedTokens) / double(totalTokens), 0.0, 1.0);
}

AgentStreamEvent::StreamError::Category
AgentStreamEvent::StreamError::structuredCategory(const std::optional<QString> &code)
{
    if (!code)
        return Category::general;
    for (const char16_t *permission : {u"permission_denied", u"permissionDenied",
                                       u"approval_required", u"approvalRequired"}) {
        if (*code == QStringView(permission))
            return Category::permissionFailure;
    }
    return Category::general;
}

} // namespace kestrune
