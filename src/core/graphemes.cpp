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

} // namespace kestrune::Graphemes
