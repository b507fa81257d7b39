#pragma once

namespace kestrune {

// Whether a person is present for the session; `interactive` until someone says otherwise.
enum class AgentExecutionPolicy { interactive, unattended };

} // namespace kestrune
