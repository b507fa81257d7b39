#include "agent/sessionstate/agentmessagedetailstoreerror.h"

namespace kestrune {

using Error = AgentMessageDetailStoreError;

Error Error::missingFile(QString path)
{
    return {Kind::missingFile, std::move(path), {}, {}};
}

Error Error::malformedFile(QString path)
{
    return {Kind::malformedFile, std::move(path), {}, {}};
}

Error Error::missingDetail(QString id, QString path)
{
    return {Kind::missingDetail, std::move(path), std::move(id), {}};
}

Error Error::writeFailed(QString path, QString reason)
{
    return {Kind::writeFailed, std::move(path), {}, std::move(reason)};
}

QString Error::description() const
{
    switch (kind) {
    case Kind::missingFile:
        return u"Conversation details are missing at " + path + u'.';
    case Kind::malformedFile:
        return u"Conversation details are malformed at " + path + u'.';
    case Kind::missingDetail:
        return u"Conversation detail " + id + u" is missing from " + path + u'.';
    case Kind::writeFailed:
        break;
    }
    return u"Unable to save conversation details at " + path + u": " + reason;
}

} // namespace kestrune
