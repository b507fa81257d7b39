#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace kestrune {

// Cuts a byte stream into lines at line feeds. The feed is removed; a carriage return before it
// stays. Lines are bytes, so a character is never cut (decode each line whole). Not thread-safe.
class LineSplitter
{
public:
    // Appends `bytes` and returns the lines they completed, in order.
    QList<QByteArray> append(QByteArrayView bytes);
    // The unfinished last line, if there is one; the splitter is empty afterwards.
    std::optional<QByteArray> finish();

private:
    QByteArray m_pending;
};

} // namespace kestrune
