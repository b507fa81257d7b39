#pragma once

#include <QString>

// Marks and recognises the texts the system sends to an agent by itself (plan approvals,
// configuration notices, app-started notes): hidden from the transcript, never indexed for search
// and never carried into a hand-off.
namespace kestrune::AgentInternalMessage {

// A line feed and the marker comment; what `marked` appends.
QString internalSentinel();
// The older marking, still recognised at the start of a text.
QString legacyPrefix();
// The older prefix with its blank, as older hand-off acknowledgements begin.
QString legacySpacedPrefix();

// True when the text, trimmed, ends with the internal marker comment, or when the untrimmed text
// begins with the internal prefix.
bool isInternal(const QString &text);
// The text with the marker line appended, unless it already ends with it.
QString marked(const QString &text);

} // namespace kestrune::AgentInternalMessage
