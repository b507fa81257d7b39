#pragma once

#include <QUrl>

// Which host a repository lives on, as far as source control tells hosts apart.
namespace kestrune::Forge {

// Whether the address's host is the GitHub web host itself (compared lower-cased), not merely
// a host whose name contains the word.
bool isGitHub(const QUrl &remoteWebURL);

} // namespace kestrune::Forge
