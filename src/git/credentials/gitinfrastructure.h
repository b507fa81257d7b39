#pragma once

#include "git/credentials/gitcredentialcoordinator.h"
#include "git/gitcommandexecuting.h"

#include <QString>

#include <memory>

namespace kestrune::GitInfrastructure {

// The one credential coordinator of the process: a credential store over `executor` (git with
// the user's tool PATH and the non-interactive environment), run in "/" with a 10-second time-out,
// the given receipt store and owner namespace. The git service gets it as its credential-context
// provider, the GitHub integration as its credential lifecycle.
std::shared_ptr<GitCredentialCoordinator>
makeCredentialCoordinator(std::shared_ptr<GitInputCommandExecuting> executor,
                          std::shared_ptr<GitCredentialReceiptStoring> receiptStore,
                          QString ownerNamespace);

} // namespace kestrune::GitInfrastructure
