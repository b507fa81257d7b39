#pragma once

#include "cli/kestruneclierror.h"
#include "cli/kestruneprocesstreeterminationerror.h"
#include "core/childprocess.h"

#include <ostream>

// GoogleTest printers for the client's values, so failures read as text.
namespace kestrune {

inline void PrintTo(const KestruneCLIError &error, std::ostream *os)
{
    *os << error.description().toStdString();
}

inline void PrintTo(const KestruneProcessTreeTerminationError &error, std::ostream *os)
{
    *os << error.description().toStdString();
}

inline void PrintTo(const ProcessExit &exit, std::ostream *os)
{
    *os << (exit.reason == ProcessExit::Reason::exited ? "exit " : "signal ") << exit.code;
}

} // namespace kestrune
