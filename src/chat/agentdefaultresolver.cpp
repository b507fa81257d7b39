#include "chat/agentdefaultresolver.h"

#include <algorithm>

namespace kestrune::AgentDefaultResolver {

static QList<ModelOption> allowedOptions(const QList<ModelOption> &installed,
                                         const ModelFilter &isAllowed)
{
    if (!isAllowed)
        return installed;
    QList<ModelOption> allowed;
    for (const ModelOption &option : installed) {
        if (isAllowed(option.id))
            allowed.append(option);
    }
    return allowed;
}

static std::optional<QString> preferredAmong(const QList<ModelOption> &allowed,
                                             const std::optional<QString> &model,
                                             const std::optional<QString> &match)
{
    if (model && std::any_of(allowed.cbegin(), allowed.cend(),
                             [&](const ModelOption &option) { return option.id == *model; }))
        return model;
    if (!match)
        return std::nullopt;
    if (const auto best = newest(allowed, *match))
        return best->id;
    return std::nullopt;
}

std::optional<QString> resolvePreferred(const QList<ModelOption> &installed,
                                        const std::optional<QString> &model,
                                        const std::optional<QString> &match,
                                        const ModelFilter &isAllowed)
{
    return preferredAmong(allowedOptions(installed, isAllowed), model, match);
}

std::optional<QString> resolve(const QList<ModelOption> &installed,
                               const std::optional<QString> &model,
                               const std::optional<QString> &match, const ModelFilter &isAllowed)
{
    const QList<ModelOption> allowed = allowedOptions(installed, isAllowed);
    if (auto preferred = preferredAmong(allowed, model, match))
        return preferred;
    for (const ModelOption &option : allowed) {
        if (option.isRecommended)
            return option.id;
    }
    if (allowed.isEmpty())
        return std::nullopt;
    return allowed.front().id;
}

std::optional<QRegularExpression> regularExpression(const QString &glob)
{
    QStringList pieces = glob.split(u'*');
    for (QString &piece : pieces)
        piece = QRegularExpression::escape(piece);
    QRegularExpression pattern(u'^' + pieces.join(QStringLiteral(".*")) + u'$',
                               QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid())
        return std::nullopt;
    return pattern;
}

std::optional<ModelOption> newest(const QList<ModelOption> &options, const QString &glob)
{
    const auto pattern = regularExpression(glob);
    if (!pattern)
        return std::nullopt;
    std::optional<ModelOption> best;
    QList<qint64> bestVersion;
    for (const ModelOption &option : options) {
        if (!pattern->match(option.id).hasMatch())
            continue;
        QList<qint64> candidate = version(option.id);
        if (!best || std::lexicographical_compare(bestVersion.cbegin(), bestVersion.cend(),
                                                  candidate.cbegin(), candidate.cend())) {
            best = option;
            bestVersion = std::move(candidate);
        }
    }
    return best;
}

QList<qint64> version(const QString &id)
{
    QList<qint64> numbers;
    QString run;
    const auto endRun = [&] {
        if (run.isEmpty())
            return;
        const bool ascii = std::all_of(run.cbegin(), run.cend(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
        bool ok = false;
        const qint64 value = run.toLongLong(&ok);
        if (ascii && ok)
            numbers.append(value);
        run.clear();
    };
    for (const char32_t codePoint : id.toUcs4()) {
        if (QChar::isNumber(codePoint))
            run.append(QString::fromUcs4(&codePoint, 1));
        else
            endRun();
    }
    endRun();
    return numbers;
}

} // namespace kestrune::AgentDefaultResolver
