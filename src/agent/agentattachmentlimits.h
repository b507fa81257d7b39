#pragma once

#include <QString>

// What may be attached to one message.
namespace kestrune::AgentAttachmentLimits {

inline constexpr int maxCount = 10;
inline constexpr qint64 maxImageBytes = 5242880;
inline constexpr qint64 maxTextBytes = 5242880;
inline constexpr qint64 maxPDFBytes = 5242880;
inline constexpr qint64 maxOtherBytes = 5242880;
inline constexpr qint64 maxTotalBytes = 20971520;

inline qint64 maxBytes(const QString &forMimeType)
{
    if (forMimeType == u"application/pdf")
        return maxPDFBytes;
    if (forMimeType.startsWith(u"image/"))
        return maxImageBytes;
    if (forMimeType.startsWith(u"text/"))
        return maxTextBytes;
    return maxOtherBytes;
}

} // namespace kestrune::AgentAttachmentLimits
