#pragma once

#include "agent/agentstreamevent.h"

#include <QList>
#include <QString>

namespace kestrune::test {

// Agent stream events written as JSON lines under tests/fixtures/streamevents, so the reducer's
// tests and the backends' tests share one set of recorded turns. Each line is one event:
//   {"event": "messageStart"} / {"event": "messageStop"}
//   {"event": "contentBlockStart", "index": 0, "block": BLOCK}
//   {"event": "contentBlockDelta", "index": 0, "delta": {"text": ...} | {"thinking": ...}
//                                                       | {"partialJSON": ...}}
//   {"event": "contentBlockStop", "index": 0}
//   {"event": "assistantMessage", "blocks": [BLOCK, ...]}
//   {"event": "result", "isError": false}
// where BLOCK is {"text": ...}, {"thinking": ...}, {"toolUse": ID, "name": ..., "input": {...}}
// or {"toolResult": ID, "content": ..., "isError": false}. Blank lines and lines starting with
// "//" are skipped. A malformed line fails the calling test.
QList<AgentStreamEvent> streamEventFixture(const QString &name);

} // namespace kestrune::test
