#pragma once

#include <QString>

// The guard for names that reach git where it parses options (branches, bases, merge targets).
// Such names come from remote refs, the hosting service or an agent, so a name like
// "--output=<file>" must never reach git as an option.
namespace kestrune::GitRefName {

// Whether `name` is a usable one-level-or-more reference name: it does not begin with "-" and
// follows git's reference-name rules (`git check-ref-format --allow-onelevel`): no "..", "@{",
// "//", control characters, space, "~", "^", ":", "?", "*", "[" or "\"; not "@"; not beginning
// or ending with "/", not ending with "."; no component beginning with "." or ending with
// ".lock".
bool isSafe(const QString &name);

} // namespace kestrune::GitRefName
