#include "backends/acp/acpjsonrpcmethod.h"

namespace kestrune {

using M = ACPJSONRPCMethod;

QList<M> RawValues<M>::agentRequestMethods()
{
    return {M::initialize,     M::authenticate,  M::sessionNew,    M::sessionLoad,
            M::sessionSetMode, M::sessionSetConfigOption,          M::sessionPrompt,
            M::sessionList,    M::sessionDelete, M::sessionResume, M::sessionClose,
            M::logout};
}

QList<M> RawValues<M>::agentNotificationMethods()
{
    return {M::sessionCancel};
}

QList<M> RawValues<M>::clientRequestMethods()
{
    return {M::sessionRequestPermission, M::fsWriteTextFile,     M::fsReadTextFile,
            M::terminalCreate,           M::terminalOutput,      M::terminalRelease,
            M::terminalWaitForExit,      M::terminalKill};
}

QList<M> RawValues<M>::clientNotificationMethods()
{
    return {M::sessionUpdate};
}

QList<M> RawValues<M>::protocolNotificationMethods()
{
    return {M::cancelRequest};
}

bool supportsRequest(M method)
{
    return RawValues<M>::agentRequestMethods().contains(method)
           || RawValues<M>::clientRequestMethods().contains(method);
}

bool supportsNotification(M method)
{
    return RawValues<M>::agentNotificationMethods().contains(method)
           || RawValues<M>::clientNotificationMethods().contains(method)
           || RawValues<M>::protocolNotificationMethods().contains(method);
}

} // namespace kestrune
