#pragma once

#include "agent/agentstreamevent.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrune::test {

// One line per event, as the mapper fixtures in tests/fixtures/codex spell them:
//   start 0 text "hi" | start 1 thinking "" | start 2 tool ID NAME {input}
//   start 3 result ID error=false "content" | delta 0 text "x" | delta 1 thinking "y"
//   stop 0 | messageStop | activity "text" | compactionStarted | compactionFinished
//   context 120/1000 | result ... | error ... | permission ...
// Texts are written as JSON strings.
QString describe(const AgentStreamEvent &event);
QStringList describe(const QList<AgentStreamEvent> &events);

} // namespace kestrune::test
