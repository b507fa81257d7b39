#pragma once

#include <QString>

// Recognises the texts the system sends to an agent by itself: hidden from the transcript, never
// indexed for search and never carried into a hand-off.
namespace kestrune::AgentInternalMessage {

// True when the text, trimmed, ends with the internal marker comment, or when the untrimmed text
// begins with the internal prefix.
bool isInternal(const QString &text);

} // namespace kestrune::AgentInternalMessage
