#pragma once

#include "backends/codex/codexappserverclient.h"
#include "backends/codex/codexmodelinfo.h"

namespace kestrune {

// Asks a short app-server session for "model/list" with hidden models, page by page.
class CodexAppServerModelProbe final : public CodexModelProbing
{
public:
    explicit CodexAppServerModelProbe(CodexAppServerClient client);

    // Runs in the user's home folder; every failure (no executable, launch, handshake,
    // time-out, error response, a malformed page, a repeated cursor) gives none.
    std::optional<QList<CodexModelInfo>> loadModels() override;

    // Every entry of every page, following "nextCursor".
    static std::expected<QList<QJsonObject>, CodexAppServerError>
    listEntries(CodexAppServerTransporting &transport);

private:
    CodexAppServerClient m_client;
};

} // namespace kestrune
