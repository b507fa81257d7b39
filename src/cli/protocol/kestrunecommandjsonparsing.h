#pragma once

#include "cli/commandresult.h"

#include <QString>

#include <concepts>

namespace kestrune {

// A parser of one command's whole standard output. It never fails: unreadable output becomes a
// value of its Output (empty lists, none, lists of invalid lines).
template<typename P>
concept KestruneCommandJSONParsing = requires(const P &parser, const QString &stdout) {
    typename P::Output;
    { parser.parse(stdout) } -> std::same_as<typename P::Output>;
};

// A JSON run's raw result beside what its parser made of the standard output.
template<typename Output>
struct KestruneJSONCommandResponse
{
    CommandResult commandResult;
    Output parsedOutput;
};

} // namespace kestrune
