#include "chat/promptstore.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>

namespace kestrune::PromptStore {

// Written straight to the system log, not through KestruneLogger: a template fault is a defect
// of the program, not a diagnostics record for the user's support bundle.
Q_LOGGING_CATEGORY(promptsLog, "net.kestrune.macos.prompts", QtInfoMsg)

// Template name to resource path, from the files under ":/prompts".
static const QHash<QString, QString> &templateTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> entries;
        QDirIterator it(QStringLiteral(":/prompts"), QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            entries.insert(QFileInfo(path).completeBaseName(), path);
        }
        return entries;
    }();
    return table;
}

// Front-matter lines are trimmed of spaces (any Unicode space separator) and tabs only.
static QStringView trimmedSpacesAndTabs(QStringView text)
{
    const auto isBlank
        = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

static bool isDelimiter(QStringView line)
{
    return trimmedSpacesAndTabs(line) == u"---";
}

static QStringList requiredNames(QStringView line)
{
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return {};
    QStringList names;
    for (QStringView piece : line.sliced(colon + 1).split(u',')) {
        const QStringView name = trimmedSpacesAndTabs(piece);
        if (!name.isEmpty())
            names.append(name.toString());
    }
    return names;
}

ParsedPrompt parse(QStringView text)
{
    const QList<QStringView> lines = text.split(u'\n');
    qsizetype closing = -1;
    if (lines.size() > 1 && isDelimiter(lines.first())) {
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (isDelimiter(lines[i])) {
                closing = i;
                break;
            }
        }
    }
    if (closing < 0)
        return {{}, text.toString().trimmed()};

    ParsedPrompt parsed;
    for (qsizetype i = 1; i < closing; ++i) {
        if (trimmedSpacesAndTabs(lines[i]).startsWith(u"required")) {
            parsed.required = requiredNames(lines[i]);
            break;
        }
    }
    const qsizetype bodyStart
        = closing + 1 < lines.size() ? lines[closing + 1].data() - text.data() : text.size();
    parsed.body = text.sliced(bodyStart).toString().trimmed();
    return parsed;
}

// Finds `brace` from `from` on where it stands as a whole user-perceived character, so that a
// brace carrying a combining mark is not taken for a brace.
class BraceFinder
{
public:
    explicit BraceFinder(QStringView text)
        : m_text(text)
    {
    }

    qsizetype find(QChar brace, qsizetype from)
    {
        for (qsizetype at = m_text.indexOf(brace, from); at >= 0;
             at = m_text.indexOf(brace, at + 1)) {
            if (isWholeCharacter(at))
                return at;
        }
        return -1;
    }

private:
    bool isWholeCharacter(qsizetype at) { return isBoundary(at) && isBoundary(at + 1); }

    bool isBoundary(qsizetype at)
    {
        if (!m_boundaries)
            m_boundaries.emplace(QTextBoundaryFinder::Grapheme, m_text.data(), m_text.size());
        m_boundaries->setPosition(at);
        return m_boundaries->isAtBoundary();
    }

    QStringView m_text;
    std::optional<QTextBoundaryFinder> m_boundaries;
};

QString substitute(QStringView text, const PromptVariables &variables)
{
    QString output;
    output.reserve(text.size());
    BraceFinder braces(text);
    qsizetype position = 0;
    while (true) {
        const qsizetype open = braces.find(u'{', position);
        if (open < 0) {
            output += text.sliced(position);
            return output;
        }
        output += text.sliced(position, open - position);
        const qsizetype close = braces.find(u'}', open + 1);
        if (close < 0) {
            output += text.sliced(open);
            return output;
        }
        const auto value = variables.constFind(text.sliced(open + 1, close - open - 1).toString());
        if (value != variables.cend())
            output += *value;
        else
            output += text.sliced(open, close - open + 1);
        position = close + 1;
    }
}

std::expected<ParsedPrompt, PromptError> load(const QString &name)
{
    const QString path = templateTable().value(name);
    if (path.isEmpty())
        return std::unexpected(PromptError::notFound(name));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(PromptError::decodeFailed(name));
    const QByteArray bytes = file.readAll();
    if (!bytes.isValidUtf8())
        return std::unexpected(PromptError::decodeFailed(name));
    return parse(QString::fromUtf8(bytes));
}

std::expected<QString, PromptError> renderChecked(const QString &name,
                                                  const PromptVariables &variables)
{
    const auto parsed = load(name);
    if (!parsed)
        return std::unexpected(parsed.error());
    QStringList missing;
    for (const QString &required : parsed->required) {
        if (!variables.contains(required))
            missing.append(required);
    }
    if (!missing.isEmpty()) {
        std::sort(missing.begin(), missing.end());
        return std::unexpected(PromptError::missingVariables(name, missing));
    }
    return substitute(parsed->body, variables);
}

QString render(const QString &name, const PromptVariables &variables)
{
    auto rendered = renderChecked(name, variables);
    if (rendered)
        return std::move(*rendered);
    qCCritical(promptsLog).noquote() << QStringLiteral("prompt %1 failed to render: %2")
                                            .arg(name, rendered.error().description());
    const auto parsed = load(name);
    return parsed ? parsed->body : QString();
}

} // namespace kestrune::PromptStore
