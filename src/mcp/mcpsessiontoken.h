#pragma once

#include <QStringView>

namespace kestrune::MCPSessionToken {

// Whether a presented session token is the expected one, taking the same time wherever the two
// first differ, so the loopback port's only guard cannot be guessed one character at a time.
// Session authorizers compare tokens with it.
bool equals(QStringView presented, QStringView expected);

} // namespace kestrune::MCPSessionToken
