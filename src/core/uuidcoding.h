#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// UUIDs in record files: written as the canonical 36-character text in upper case, read in
// either case but only in that hyphenated form (no braces, no other lengths).
namespace kestrune::UUIDCoding {

QString string(const QUuid &uuid);
std::optional<QUuid> uuid(QStringView text);

} // namespace kestrune::UUIDCoding
