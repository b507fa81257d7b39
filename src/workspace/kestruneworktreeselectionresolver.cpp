#include "workspace/kestruneworktreeselectionresolver.h"

#include <QUrl>

namespace kestrune::KestruneWorktreeSelectionResolver {

Request resolveSelection(const std::optional<QString> &selectingPath,
                         const std::optional<QString> &currentSelection,
                         const QList<Candidate> &candidates, bool fallbackToMainWhenNoneActive)
{
    const auto listed = [&candidates](const QString &id) {
        return std::ranges::any_of(candidates, [&id](const Candidate &c) { return c.id == id; });
    };
    if (selectingPath) {
        const QString id =
            QUrl::fromLocalFile(*selectingPath).adjusted(QUrl::NormalizePathSegments).toLocalFile();
        if (listed(id))
            return Request::select(id);
    }
    if (currentSelection && listed(*currentSelection))
        return Request::select(*currentSelection);
    if (fallbackToMainWhenNoneActive && !candidates.isEmpty()) {
        const auto main = std::ranges::find_if(candidates, &Candidate::isMain);
        return Request::fallback(main != candidates.end() ? main->id : candidates.first().id);
    }
    return Request::clear();
}

std::optional<QString> selectionAfterClosing(const QString &closing,
                                             const QList<Candidate> &candidates,
                                             QSet<QString> openIDs)
{
    openIDs.remove(closing);
    for (const Candidate &candidate : candidates)
        if (openIDs.contains(candidate.id))
            return candidate.id;
    const auto main = std::ranges::find_if(candidates, &Candidate::isMain);
    if (main == candidates.end() || main->id == closing)
        return std::nullopt;
    return main->id;
}

} // namespace kestrune::KestruneWorktreeSelectionResolver
