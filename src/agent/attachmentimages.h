#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

// The pictures of the attachment store: very large images scaled down before they are stored,
// thumbnails of stored images and folder icons. Decoding reads from a device, so the encoded file
// is never held in memory whole; QImageReader's allocation limit bounds the decoded picture.
namespace kestrune::AttachmentImages {

inline constexpr int maxStoredPixels = 2048; // the longer side of a stored PNG or JPEG
inline constexpr int thumbnailPixels = 200;  // the longer side of a thumbnail
inline constexpr int folderIconPixels = 64;

// A PNG or JPEG (by extension) whose longer side exceeds 2048 pixels, re-encoded in the same
// format at 2048 pixels; none for every other input, which is then stored as it is.
std::optional<QByteArray> cappedImage(QIODevice &device, const QString &pathExtension,
                                      const QString &mimeType);
// Base64 of a JPEG at most 200 pixels on its longer side; small images are not enlarged.
std::optional<QString> thumbnail(const QString &imagePath);
// Base64 of a 64-pixel PNG of the desktop's icon for the item; none without a GUI application
// or an icon theme that has one.
std::optional<QString> folderIcon(const QString &path);

} // namespace kestrune::AttachmentImages
