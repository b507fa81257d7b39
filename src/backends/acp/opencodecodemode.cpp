#include "backends/acp/opencodecodemode.h"

#include <QRegularExpression>

namespace kestrune::OpenCodeCodeMode {

namespace {

// Each pattern is compiled once, on first use, and shared read-only.
#define KESTRUNE_CODE_MODE_PATTERN(name, text)                                                    \
    const QRegularExpression &name()                                                              \
    {                                                                                             \
        static const QRegularExpression expression(QStringLiteral(text));                         \
        return expression;                                                                        \
    }

KESTRUNE_CODE_MODE_PATTERN(dotReference, R"(\btools\.([A-Za-z0-9_]+)\.([A-Za-z0-9_]+))")
KESTRUNE_CODE_MODE_PATTERN(
    bracketReference,
    R"(\btools\[\s*["']([A-Za-z0-9_]+)["']\s*\]\s*\[\s*["']([A-Za-z0-9_]+)["']\s*\])")
KESTRUNE_CODE_MODE_PATTERN(searchCall, R"(\bsearch\(\s*\{([^}]*)\})")
KESTRUNE_CODE_MODE_PATTERN(namespaceField, R"(\bnamespace\s*:\s*["']([A-Za-z0-9_]+)["'])")
KESTRUNE_CODE_MODE_PATTERN(queryField, R"(\bquery\s*:\s*["']([A-Za-z0-9_]+)["'])")
KESTRUNE_CODE_MODE_PATTERN(toolsMention, R"(\btools\b)")
KESTRUNE_CODE_MODE_PATTERN(
    namespaceMention, R"(\btools\s*(?:\.\s*([A-Za-z0-9_]+)|\[\s*["']([A-Za-z0-9_]+)["']\s*\]))")
KESTRUNE_CODE_MODE_PATTERN(
    toolInvocation, R"(\btools(?:\s*\.\s*[A-Za-z0-9_]+|\s*\[(?:[^\[\]]|\[[^\[\]]*\])*\])+\s*\()")

#undef KESTRUNE_CODE_MODE_PATTERN

// For each match in order, the capture groups that took part in it.
QList<QStringList> matches(const QRegularExpression &expression, const QString &text)
{
    QList<QStringList> found;
    if (!expression.isValid())
        return found;
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QStringList groups;
        for (int i = 1; i <= expression.captureCount(); ++i) {
            if (match.capturedStart(i) >= 0)
                groups.append(match.captured(i));
        }
        found.append(groups);
    }
    return found;
}

std::optional<QString> firstCapture(const QRegularExpression &expression, const QString &text)
{
    const QList<QStringList> found = matches(expression, text);
    if (found.isEmpty() || found.front().isEmpty())
        return std::nullopt;
    return found.front().front();
}

} // namespace

QList<ToolReference> toolReferences(const QString &script)
{
    QList<ToolReference> references;
    for (const QRegularExpression *expression : {&dotReference(), &bracketReference()}) {
        for (const QStringList &groups : matches(*expression, script)) {
            if (groups.size() == 2)
                references.append({groups.at(0), groups.at(1)});
        }
    }
    return references;
}

QList<Lookup> lookups(const QString &script)
{
    QList<Lookup> found;
    for (const QStringList &groups : matches(searchCall(), script)) {
        const QString body = groups.value(0);
        found.append({firstCapture(namespaceField(), body), firstCapture(queryField(), body)});
    }
    return found;
}

bool lookupsTargetKestrune(const QList<Lookup> &lookups,
                           const std::function<bool(const QString &)> &isKestruneTool)
{
    for (const Lookup &lookup : lookups) {
        if (lookup.namespaceName) {
            if (*lookup.namespaceName != u"kestrune")
                return false;
        } else if (!lookup.query || !isKestruneTool(*lookup.query)) {
            return false;
        }
    }
    return true;
}

bool isDiscoveryOnly(const QString &script,
                     const std::function<bool(const QString &)> &isKestruneTool)
{
    const QList<Lookup> found = lookups(script);
    if (matches(toolsMention(), script).isEmpty() && found.isEmpty())
        return false;
    if (!matches(toolInvocation(), script).isEmpty())
        return false;
    for (const QStringList &groups : matches(namespaceMention(), script)) {
        if (groups.value(0) != u"kestrune")
            return false;
    }
    return lookupsTargetKestrune(found, isKestruneTool);
}

} // namespace kestrune::OpenCodeCodeMode
