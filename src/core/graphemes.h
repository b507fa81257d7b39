#pragma once

#include <QString>
#include <QStringView>

// Lengths in user-perceived characters (extended grapheme clusters), not UTF-16 code units.
namespace kestrune::Graphemes {

qsizetype count(QStringView text);
// `text` without its first `n` user-perceived characters.
QString droppingFirst(QStringView text, qsizetype n);
// The first `n` user-perceived characters of `text`.
QString prefix(QStringView text, qsizetype n);
// The last `n` user-perceived characters of `text` (all of it when it has fewer). Looks only at
// the end of the text, so it stays cheap on texts of many megabytes.
QString suffix(QStringView text, qsizetype n);

} // namespace kestrune::Graphemes
