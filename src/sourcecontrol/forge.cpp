#include "sourcecontrol/forge.h"

#include "git/remote/gitremotetransport.h"

namespace kestrune::Forge {

bool isGitHub(const QUrl &remoteWebURL)
{
    const QString host = remoteWebURL.host().toLower();
    return !host.isEmpty() && host == GitRemoteTransport::gitHubHost();
}

} // namespace kestrune::Forge
