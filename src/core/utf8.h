#pragma once

#include <QByteArrayView>
#include <QString>

namespace kestrune::Utf8 {

// Decodes UTF-8, replacing each maximal invalid subpart with one U+FFFD (as Unicode
// recommends), so a stray byte costs one character and never the rest of the text.
QString decode(QByteArrayView bytes);

} // namespace kestrune::Utf8
