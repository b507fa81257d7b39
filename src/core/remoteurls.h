#pragma once

#include <QUrl>

// The fixed remote addresses the application opens or calls, one role each. The vendor's hosts
// are build settings (see the top-level CMakeLists.txt); paths are fixed here.
namespace kestrune::RemoteURLs {

QUrl cdnBase();
QUrl macOSAppcast();
QUrl modelsCatalog();
QUrl supportEndpoint();
QUrl mailingListEndpoint();
QUrl gitHubAPI();
QUrl gitHubWeb();
QUrl macOSDocumentation();
QUrl engineeringStandardsDocumentation();
QUrl validationDocumentation();
QUrl learnSection();
QUrl discordCommunity();
QUrl youtubeChannel();
QUrl appStoreConnectIntegrations();
QUrl appStoreConnectAPIKeyGuide();

} // namespace kestrune::RemoteURLs
