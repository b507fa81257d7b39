#pragma once

#include <QString>

// Byte counts as the user reads them in file sizes: decimal units (1 KB = 1000 bytes), no
// fraction for KB, one for MB, two from GB up, trailing zeros dropped ("5.2 MB", "21 MB",
// "1 KB", "999 bytes", "1 byte", "Zero KB").
namespace kestrune::ByteCountFormatter {

QString fileSize(qint64 bytes);

} // namespace kestrune::ByteCountFormatter
