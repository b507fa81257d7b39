#include "agent/attachmentimages.h"

#include <QAbstractFileIconProvider>
#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrune::AttachmentImages {

static std::optional<QByteArray> encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

// `image` drawn whole into `size` with smooth interpolation, copying its pixels as they are.
static QImage redrawn(const QImage &image, QSize size)
{
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    painter.end();
    return canvas;
}

static int scaledSide(int side, double scale)
{
    return std::max(1, int(std::lround(side * scale)));
}

std::optional<QByteArray> cappedImage(QIODevice &device, const QString &pathExtension,
                                      const QString &mimeType)
{
    if (!mimeType.startsWith(u"image/"))
        return std::nullopt;
    const QString extension = pathExtension.toLower();
    const char *format = extension == u"png" ? "png"
                         : extension == u"jpg" || extension == u"jpeg" ? "jpg"
                                                                          : nullptr;
    if (!format)
        return std::nullopt;

    QImageReader reader(&device);
    const QSize size = reader.size();
    const int longer = std::max(size.width(), size.height());
    if (!size.isValid() || longer <= maxStoredPixels)
        return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const double scale = double(maxStoredPixels) / longer;
    const QImage capped = redrawn(image, QSize(scaledSide(image.width(), scale),
                                               scaledSide(image.height(), scale)));
    return encoded(capped, format, extension == u"png" ? -1 : 90);
}

std::optional<QString> thumbnail(const QString &imagePath)
{
    QImageReader reader(imagePath);
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const double scale
        = std::min(1.0, double(thumbnailPixels) / std::max(image.width(), image.height()));
    const QImage small = redrawn(image, QSize(scaledSide(image.width(), scale),
                                              scaledSide(image.height(), scale)));
    const std::optional<QByteArray> jpeg = encoded(small, "jpg", 70);
    if (!jpeg)
        return std::nullopt;
    return QString::fromLatin1(jpeg->toBase64());
}

std::optional<QString> folderIcon(const QString &path)
{
    // Icons are pixmaps, which need a GUI application; an engine-only process has no icon.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    const QIcon icon = QAbstractFileIconProvider().icon(QFileInfo(path));
    if (icon.isNull())
        return std::nullopt;
    const QImage picture = icon.pixmap(QSize(folderIconPixels, folderIconPixels)).toImage();
    if (picture.isNull())
        return std::nullopt;
    const std::optional<QByteArray> png =
        encoded(redrawn(picture, QSize(folderIconPixels, folderIconPixels)), "png", -1);
    if (!png)
        return std::nullopt;
    return QString::fromLatin1(png->toBase64());
}

} // namespace kestrune::AttachmentImages
