#include "session/agentsession.h"

#include <cmark-gfm.h>

#include <memory>

namespace kestrune {

namespace {

// Marks line ends through the Markdown parse, which may join lines of one paragraph.
constexpr char16_t lineMark = u'\uE000';

// The visible characters of `markdown`, with a space between blocks and for line breaks.
QString visibleText(const QByteArray &markdown)
{
    const std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        cmark_parse_document(markdown.constData(), size_t(markdown.size()), CMARK_OPT_DEFAULT),
        &cmark_node_free);
    const std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iterator(
        cmark_iter_new(document.get()), &cmark_iter_free);
    QByteArray text;
    for (cmark_event_type event; (event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE;) {
        cmark_node *const node = cmark_iter_get_node(iterator.get());
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
            if (event == CMARK_EVENT_ENTER)
                text += cmark_node_get_literal(node);
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text += ' ';
            break;
        default:
            // Blocks end with a separator; spans such as emphasis or links add nothing.
            if (event == CMARK_EVENT_EXIT
                && (cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK) {
                text += ' ';
            }
            break;
        }
    }
    return QString::fromUtf8(text);
}

// The text after a leading "/" up to the first white space, once `text` is trimmed.
std::optional<QString> commandCandidate(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'/'))
        return std::nullopt;
    qsizetype end = 1;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    const QString name = trimmed.mid(1, end - 1);
    return name.isEmpty() ? std::nullopt : std::optional(name);
}

} // namespace

std::optional<QString> AgentSession::plainActivityStatus(const QString &text)
{
    const QString marked = text.split(u'\n').join(QString(lineMark) + u'\n');
    QString plain = visibleText(marked.toUtf8());
    plain.replace(lineMark, u' ');
    const QString collapsed = plain.simplified();
    return collapsed.isEmpty() ? std::nullopt : std::optional(collapsed);
}

std::optional<QString> AgentSession::localCommandActivity(const QString &text,
                                                          const QStringList &recognizedNames)
{
    const std::optional<QString> name = commandCandidate(text);
    if (!name || !recognizedNames.contains(*name, Qt::CaseInsensitive))
        return std::nullopt;
    return QStringLiteral("Running /") + *name + u'\u2026';
}

std::optional<QString> AgentSession::leadingSlashCommandName(const QString &text)
{
    return commandCandidate(text);
}

AgentSession::TaskPanelStatus AgentSession::normalizedTaskStatus(const QString &status)
{
    const QString lowered = status.toLower();
    if (lowered == u"in_progress" || lowered == u"inprogress" || lowered == u"active")
        return TaskPanelStatus::inProgress;
    if (lowered == u"completed" || lowered == u"complete" || lowered == u"done"
        || lowered == u"finished") {
        return TaskPanelStatus::completed;
    }
    return TaskPanelStatus::pending;
}

void AgentSession::resolvePendingLocalCommandActivity(const QStringList &recognizedNames)
{
    const std::optional<QString> name = std::exchange(m_unresolvedLocalCommandName, std::nullopt);
    if (!name || !m_status.is(Status::Case::streaming) || m_providerActivityStatus)
        return;
    setProviderActivityStatus(localCommandActivity(u'/' + *name, recognizedNames));
}

} // namespace kestrune
