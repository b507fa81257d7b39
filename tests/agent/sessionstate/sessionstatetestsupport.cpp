#include "sessionstatetestsupport.h"

#include "agent/agentinterruptedturnstate.h"
#include "agent/agentsessionstate.h"
#include "core/serialqueue.h"

#include <QFile>

#include <cstdlib>

namespace kestrune::test {

FreshDataRoot::FreshDataRoot()
{
    ::setenv("KESTRUNE_DATA_DIR", QFile::encodeName(m_directory.path()).constData(), 1);
}

FreshDataRoot::~FreshDataRoot()
{
    AgentSessionState::persistenceQueue().run([] {});
    AgentInterruptedTurnState::persistenceQueue().run([] {});
    ::unsetenv("KESTRUNE_DATA_DIR");
}

} // namespace kestrune::test
