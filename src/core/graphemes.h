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

} // namespace kestrune::Graphemes
