#pragma once

#include "backends/acp/acpproviderdefinition.h"

#include <QList>

// The three ACP agents the application ships, as fixed definitions (ACPProviderDefinition::
// openCode(), cursor(), grok()). Built once per process on first use; any thread.
namespace kestrune::BuiltInACPProviders {

// OpenCode, Cursor and Grok Build, in that order.
QList<ACPProviderDefinition> all();

} // namespace kestrune::BuiltInACPProviders
