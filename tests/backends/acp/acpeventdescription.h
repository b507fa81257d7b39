#pragma once

#include "agent/agentstreamevent.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrune::test {

// One line per event, as the mapper fixtures spell them ("start 0 text", "stop 2", ...).
QString describe(const AgentStreamEvent &event);
QStringList describe(const QList<AgentStreamEvent> &events);

} // namespace kestrune::test
