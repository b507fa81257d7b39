#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <ostream>

// GoogleTest printers for the Qt values tests compare, so failures read as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QByteArray &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QStringList &value, std::ostream *os)
{
    *os << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QDateTime &value, std::ostream *os)
{
    *os << value.toString(Qt::ISODateWithMs).toStdString();
}
void PrintTo(const QJsonObject &value, std::ostream *os);
void PrintTo(const QJsonValue &value, std::ostream *os);
QT_END_NAMESPACE

namespace kestrune::test {

// The process's temporary home folder, made by the test main before any test runs.
QString homeDirectory();

// Parses a JSON object literal written in a test; fails the test on malformed text.
QJsonObject jsonObject(const char *json);

// Writes `contents` to `path`, creating parent folders.
void writeFile(const QString &path, const QByteArray &contents);
QByteArray readFile(const QString &path);

// Runs the event loop for `milliseconds`, so timers and queued calls in that window happen.
void processEventsFor(int milliseconds);

// Whether `condition` holds within `limit`, asked every 10 ms (for what other processes do).
bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Whether the process with this pid has gone (absent, or a zombie nobody has reaped yet).
bool processGone(qint32 pid);

} // namespace kestrune::test
