#include "git/credentials/gitinfrastructure.h"

#include "git/credentials/gitcredentialstore.h"

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace kestrune::GitInfrastructure {

std::shared_ptr<GitCredentialCoordinator>
makeCredentialCoordinator(std::shared_ptr<GitInputCommandExecuting> executor,
                          std::shared_ptr<GitCredentialReceiptStoring> receiptStore,
                          QString ownerNamespace)
{
    auto credentialStore = std::make_shared<GitCredentialStore>(std::move(executor), u"/"_s, 10s);
    return GitCredentialCoordinator::create(std::move(credentialStore), std::move(receiptStore),
                                            std::move(ownerNamespace));
}

} // namespace kestrune::GitInfrastructure
