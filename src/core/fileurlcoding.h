#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Local file locations in record files: held as absolute paths, written as "file://" URL text
// (percent-encoded), and read back only from file URLs.
namespace kestrune::FileURLCoding {

QString string(const QString &path);
// The local path of a "file:" URL with an absolute path; none for any other text.
std::optional<QString> path(QStringView text);

} // namespace kestrune::FileURLCoding
