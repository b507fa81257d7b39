#pragma once

#include "core/rawvalue.h"

#include <QList>

namespace kestrune {

// The Agent Client Protocol methods the system knows, by wire name. A method is carried either
// by a request (which expects a response) or by a notification; it is served by the agent (the
// system sends it) or by the client (the agent sends it to the system).
enum class ACPJSONRPCMethod {
    initialize,
    authenticate,
    sessionNew,
    sessionLoad,
    sessionSetMode,
    sessionSetConfigOption,
    sessionPrompt,
    sessionCancel,
    sessionList,
    sessionDelete,
    sessionResume,
    sessionClose,
    logout,
    sessionRequestPermission,
    sessionUpdate,
    fsWriteTextFile,
    fsReadTextFile,
    terminalCreate,
    terminalOutput,
    terminalRelease,
    terminalWaitForExit,
    terminalKill,
    cancelRequest,
};

template<>
struct RawValues<ACPJSONRPCMethod>
{
    using E = ACPJSONRPCMethod;
    static constexpr std::array values{
        std::pair{E::initialize, "initialize"},
        std::pair{E::authenticate, "authenticate"},
        std::pair{E::sessionNew, "session/new"},
        std::pair{E::sessionLoad, "session/load"},
        std::pair{E::sessionSetMode, "session/set_mode"},
        std::pair{E::sessionSetConfigOption, "session/set_config_option"},
        std::pair{E::sessionPrompt, "session/prompt"},
        std::pair{E::sessionCancel, "session/cancel"},
        std::pair{E::sessionList, "session/list"},
        std::pair{E::sessionDelete, "session/delete"},
        std::pair{E::sessionResume, "session/resume"},
        std::pair{E::sessionClose, "session/close"},
        std::pair{E::logout, "logout"},
        std::pair{E::sessionRequestPermission, "session/request_permission"},
        std::pair{E::sessionUpdate, "session/update"},
        std::pair{E::fsWriteTextFile, "fs/write_text_file"},
        std::pair{E::fsReadTextFile, "fs/read_text_file"},
        std::pair{E::terminalCreate, "terminal/create"},
        std::pair{E::terminalOutput, "terminal/output"},
        std::pair{E::terminalRelease, "terminal/release"},
        std::pair{E::terminalWaitForExit, "terminal/wait_for_exit"},
        std::pair{E::terminalKill, "terminal/kill"},
        std::pair{E::cancelRequest, "$/cancel_request"},
    };

    // Every method is in exactly one of these lists.
    static QList<ACPJSONRPCMethod> agentRequestMethods();
    static QList<ACPJSONRPCMethod> agentNotificationMethods();
    static QList<ACPJSONRPCMethod> clientRequestMethods();
    static QList<ACPJSONRPCMethod> clientNotificationMethods();
    static QList<ACPJSONRPCMethod> protocolNotificationMethods();
};

// Whether the method travels in a request, or in a notification; never both.
bool supportsRequest(ACPJSONRPCMethod method);
bool supportsNotification(ACPJSONRPCMethod method);

} // namespace kestrune
