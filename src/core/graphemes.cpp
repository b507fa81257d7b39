#include "core/graphemes.h"

#include <QTextBoundaryFinder>

namespace kestrune::Graphemes {

// The code-unit offset after `n` graphemes, or the text's length when it has fewer.
static qsizetype offsetAfter(QStringView text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype offset = 0;
    for (qsizetype i = 0; i < n && offset < text.size(); ++i) {
        offset = finder.toNextBoundary();
        if (offset < 0)
            return text.size();
    }
    return offset;
}

qsizetype count(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype clusters = 0;
    while (finder.toNextBoundary() >= 0)
        ++clusters;
    return clusters;
}

QString droppingFirst(QStringView text, qsizetype n)
{
    return text.mid(offsetAfter(text, n)).toString();
}

QString prefix(QStringView text, qsizetype n)
{
    return text.left(offsetAfter(text, n)).toString();
}

QString suffix(QStringView text, qsizetype n)
{
    if (text.size() <= n) // never more characters than code units
        return text.toString();
    // A cluster always ends at a line feed and nothing before one changes the boundaries after
    // it, so a finder over a tail that starts just after a line feed sees the boundaries a finder
    // over the whole text would. The tail grows until it holds `n` characters.
    for (qsizetype window = 4 * n + 64;; window *= 2) {
        qsizetype start = 0;
        if (window < text.size()) {
            const qsizetype feed = text.lastIndexOf(u'\n', text.size() - window);
            start = feed < 0 ? 0 : feed + 1;
        }
        const QStringView tail = text.sliced(start);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail.data(), tail.size());
        finder.toEnd();
        qsizetype offset = tail.size();
        qsizetype found = 0;
        while (found < n && offset > 0) {
            offset = finder.toPreviousBoundary();
            ++found;
        }
        if (found == n && offset >= 0)
            return tail.sliced(offset).toString();
        if (start == 0)
            return text.toString();
    }
}

} // namespace kestrune::Graphemes
