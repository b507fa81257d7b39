#include "core/remoteurls.h"

#include <QString>

namespace kestrune::RemoteURLs {

static QUrl url(const char *base, const char *path = "")
{
    return QUrl(QString::fromUtf8(base) + QString::fromUtf8(path));
}

#define KESTRUNE_REMOTE_URL(name, ...)               \
    QUrl name()                                      \
    {                                                \
        static const QUrl value = url(__VA_ARGS__);  \
        return value;                                \
    }

KESTRUNE_REMOTE_URL(cdnBase, KESTRUNE_CDN_BASE "/")
KESTRUNE_REMOTE_URL(macOSAppcast, KESTRUNE_CDN_BASE, "/releases/macos/appcast.xml")
KESTRUNE_REMOTE_URL(modelsCatalog, KESTRUNE_API_BASE, "/models")
KESTRUNE_REMOTE_URL(supportEndpoint, KESTRUNE_API_BASE, "/support")
KESTRUNE_REMOTE_URL(mailingListEndpoint, KESTRUNE_API_BASE, "/mailing-list")
KESTRUNE_REMOTE_URL(gitHubAPI, "https://api.github.com")
KESTRUNE_REMOTE_URL(gitHubWeb, "https://github.com")
KESTRUNE_REMOTE_URL(macOSDocumentation, KESTRUNE_WEB_BASE, "/docs/macos/introduction")
KESTRUNE_REMOTE_URL(engineeringStandardsDocumentation, KESTRUNE_WEB_BASE,
                    "/docs/macos/engineering-standards")
KESTRUNE_REMOTE_URL(validationDocumentation, KESTRUNE_WEB_BASE, "/docs/macos/validation")
KESTRUNE_REMOTE_URL(learnSection, KESTRUNE_WEB_BASE, "/learn")
KESTRUNE_REMOTE_URL(discordCommunity, KESTRUNE_DISCORD_INVITE)
KESTRUNE_REMOTE_URL(youtubeChannel, KESTRUNE_YOUTUBE_CHANNEL)
KESTRUNE_REMOTE_URL(appStoreConnectIntegrations, "https://appstoreconnect.apple.com",
                    "/access/integrations/api/individual-keys")
KESTRUNE_REMOTE_URL(appStoreConnectAPIKeyGuide, "https://developer.apple.com",
                    "/documentation/appstoreconnectapi/creating-api-keys-for-app-store-connect-api")

#undef KESTRUNE_REMOTE_URL

} // namespace kestrune::RemoteURLs
