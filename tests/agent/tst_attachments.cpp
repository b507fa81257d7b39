#include "agent/agentattachment.h"
#include "agent/agentattachmentlimits.h"
#include "agent/agentattachmentstore.h"
#include "agent/agentsessionstate.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kestrune;
using Error = AgentAttachmentStoreError;

static AgentAttachment existingOf(qint64 bytes)
{
    return AgentAttachment{QUuid::createUuid(), "old.txt", "text/plain", "/tmp/old.txt", std::nullopt,
                           false, false, bytes};
}

static QByteArray image(int width, int height, const char *format)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(picture);
    return bytes;
}

static QSize imageSize(const QString &path)
{
    return QImageReader(path).size();
}

static QSize thumbnailSize(const AgentAttachment &attachment)
{
    if (!attachment.thumbnailBase64)
        return {};
    return QImage::fromData(QByteArray::fromBase64(attachment.thumbnailBase64->toLatin1()), "JPEG").size();
}

class AttachmentStoreTest : public ::testing::Test
{
protected:
    QString source(const QString &name, const QByteArray &contents)
    {
        const QString path = m_sources.filePath(name);
        test::writeFile(path, contents);
        return path;
    }

    QTemporaryDir m_sources;
    QTemporaryDir m_base;
    AgentAttachmentStore m_store{m_base.path()};
    const QString m_worktree = QStringLiteral("/Users/me/app");
};

TEST_F(AttachmentStoreTest, CopiesIntoTheWorktreeFolderPrivately)
{
    const QString path = source("notes.txt", "hello\n");
    const auto attachment = m_store.copyFile(path, m_worktree, {});
    ASSERT_TRUE(attachment) << attachment.error().errorDescription().toStdString();

    const QString folder = m_base.path() + "/_Users_me_app_attachments";
    EXPECT_EQ(m_store.attachmentDirectory(m_worktree), folder);
    const QFileInfo stored(attachment->storedURL);
    EXPECT_EQ(stored.absolutePath(), folder);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}_notes\\.txt$")
                    .match(stored.fileName()).hasMatch()) << stored.fileName().toStdString();
    EXPECT_FALSE(stored.fileName().startsWith(attachment->id.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_EQ(test::readFile(attachment->storedURL), "hello\n");
    EXPECT_EQ(attachment->originalFilename, "notes.txt");
    EXPECT_EQ(attachment->mimeType, "text/plain");
    EXPECT_EQ(attachment->byteSize, 6);
    EXPECT_EQ(attachment->thumbnailBase64, std::nullopt);
    EXPECT_FALSE(attachment->isDirectory);
    const QFile::Permissions groupAndOther = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                             | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(folder).permissions() & groupAndOther, QFile::Permissions());
    EXPECT_EQ(stored.permissions() & (groupAndOther | QFile::ExeOwner), QFile::Permissions());

    m_store.removeAttachment(*attachment);
    EXPECT_FALSE(QFile::exists(attachment->storedURL));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(AttachmentStoreTest, LimitsOnCountSizeAndTotal)
{
    const QList<AgentAttachment> ten(10, existingOf(1));
    const auto full = m_store.copyFile(m_sources.path(), m_worktree, ten); // a folder counts too
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), (Error{Error::CountLimitExceeded{10}}));
    EXPECT_EQ(full.error().errorDescription(), "You can attach up to 10 items per message.");
    EXPECT_EQ(m_store.storeData("x", "a.txt", m_worktree, ten).error(), (Error{Error::CountLimitExceeded{10}}));

    const QString exact = source("exact.txt", QByteArray(AgentAttachmentLimits::maxTextBytes, 'a'));
    EXPECT_TRUE(m_store.copyFile(exact, m_worktree, {}));
    const QString over = source("over.txt", QByteArray(AgentAttachmentLimits::maxTextBytes + 1, 'a'));
    const auto tooLarge = m_store.copyFile(over, m_worktree, {});
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error(), (Error{Error::TooLarge{"over.txt", 5242880, 5242881}}));
    EXPECT_EQ(tooLarge.error().errorDescription(), "over.txt is too large. The limit is 5.2 MB.");

    const QList<AgentAttachment> nearlyFull = {existingOf(AgentAttachmentLimits::maxTotalBytes - 100)};
    EXPECT_TRUE(m_store.copyFile(source("fits.bin", QByteArray(100, 'b')), m_worktree, nearlyFull));
    const auto total = m_store.copyFile(source("spills.bin", QByteArray(101, 'b')), m_worktree, nearlyFull);
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error(), (Error{Error::TotalLimitExceeded{20971520}}));
    EXPECT_EQ(total.error().errorDescription(), "Attachments are limited to 21 MB in total.");
    EXPECT_FALSE(m_store.storeData(QByteArray(101, 'b'), "spills.bin", m_worktree, nearlyFull));
}

TEST_F(AttachmentStoreTest, HugeFilesAreRefusedWithoutBeingRead)
{
    // A sparse 4 GiB file: reading it whole would take seconds and gigabytes.
    const QString path = m_sources.filePath("disk.img");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(4) << 30));
    file.close();
    const auto refused = m_store.copyFile(path, m_worktree, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (Error{Error::TooLarge{"disk.img", 5242880, qint64(4) << 30}}));

    // The same for a large PNG: only its header is read when it is small enough not to be scaled.
    QFile png(m_sources.filePath("big.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(image(16, 16, "png"));
    ASSERT_TRUE(png.resize(qint64(3) << 30));
    png.close();
    EXPECT_TRUE(m_store.copyFile(png.fileName(), m_worktree, {}).error().is<Error::TooLarge>());
    EXPECT_FALSE(QDir(m_store.attachmentDirectory(m_worktree)).exists());
}

TEST_F(AttachmentStoreTest, LargePNGAndJPEGAreScaledDown)
{
    const auto png = m_store.copyFile(source("wide.png", image(4096, 1024, "png")), m_worktree, {});
    ASSERT_TRUE(png) << png.error().errorDescription().toStdString();
    EXPECT_EQ(imageSize(png->storedURL), QSize(2048, 512));
    EXPECT_EQ(QImageReader(png->storedURL).format(), "png");
    EXPECT_EQ(png->byteSize, QFileInfo(png->storedURL).size());
    EXPECT_EQ(png->mimeType, "image/png");
    EXPECT_EQ(thumbnailSize(*png), QSize(200, 50));

    // GIFs are stored as they are whatever their size. Qt writes no GIF, so a header that declares
    // 4096 x 1024 pixels stands in for one.
    const QByteArray gifBytes("GIF89a\x00\x10\x00\x04\x00\x00\x00;", 14);
    const auto gif = m_store.storeData(gifBytes, "wide.gif", m_worktree, {});
    ASSERT_TRUE(gif);
    EXPECT_EQ(test::readFile(gif->storedURL), gifBytes);
    EXPECT_EQ(gif->byteSize, gifBytes.size());

    const QByteArray squareBytes = image(2048, 2048, "jpeg");
    const auto square = m_store.storeData(squareBytes, "square.JPG", m_worktree, {});
    ASSERT_TRUE(square);
    EXPECT_EQ(test::readFile(square->storedURL), squareBytes);
    EXPECT_EQ(thumbnailSize(*square), QSize(200, 200));

    const auto tall = m_store.storeData(image(1000, 3000, "jpeg"), "tall.jpeg", m_worktree, {});
    ASSERT_TRUE(tall);
    EXPECT_EQ(imageSize(tall->storedURL), QSize(683, 2048));

    const auto small = m_store.storeData(image(40, 20, "png"), "icon.png", m_worktree, {});
    ASSERT_TRUE(small);
    EXPECT_EQ(thumbnailSize(*small), QSize(40, 20)); // never enlarged
}

TEST_F(AttachmentStoreTest, UndecodableImagesAreStoredWithoutThumbnail)
{
    const auto broken = m_store.storeData("not a picture", "broken.png", m_worktree, {});
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->mimeType, "image/png");
    EXPECT_EQ(broken->thumbnailBase64, std::nullopt);
    EXPECT_EQ(test::readFile(broken->storedURL), "not a picture");
    EXPECT_EQ(m_store.restoringPreview(*broken).thumbnailBase64, std::nullopt);

    const auto copied = m_store.copyFile(source("broken.jpg", QByteArray(64, '\xFF')), m_worktree, {});
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->byteSize, 64);
}

TEST_F(AttachmentStoreTest, RestoringPreviewRemakesTheThumbnail)
{
    auto stored = m_store.storeData(image(400, 100, "png"), "shot.png", m_worktree, {});
    ASSERT_TRUE(stored);
    AgentAttachment withoutPreview = *stored;
    withoutPreview.thumbnailBase64.reset();
    EXPECT_EQ(thumbnailSize(m_store.restoringPreview(withoutPreview)), QSize(200, 50));

    const auto text = m_store.storeData("plain", "a.txt", m_worktree, {});
    ASSERT_TRUE(text);
    EXPECT_EQ(m_store.restoringPreview(*text), *text);
}

TEST_F(AttachmentStoreTest, FoldersAreReferencedNeverCopied)
{
    const QString folder = m_sources.filePath("Sources");
    test::writeFile(folder + "/main.swift", "print(1)");
    const auto attachment = m_store.copyFile(folder, m_worktree, {existingOf(AgentAttachmentLimits::maxTotalBytes)});
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->storedURL, folder);
    EXPECT_EQ(attachment->mimeType, "inode/directory");
    EXPECT_EQ(attachment->byteSize, 0);
    EXPECT_TRUE(attachment->isDirectory);
    EXPECT_EQ(attachment->fileExtension(), "");
    EXPECT_FALSE(QDir(m_store.attachmentDirectory(m_worktree)).exists());

    m_store.removeAttachment(*attachment);
    m_store.removeAllAttachments(m_worktree);
    EXPECT_TRUE(QFile::exists(folder + "/main.swift"));
}

TEST_F(AttachmentStoreTest, OnlyStoredCopiesAreEverRemoved)
{
    const QString outside = source("keep.txt", "mine");
    AgentAttachment forged = existingOf(4);
    forged.storedURL = outside;
    m_store.removeAttachment(forged);
    forged.storedURL = m_base.path() + "/../" + QFileInfo(m_sources.path()).fileName() + "/keep.txt";
    m_store.removeAttachment(forged);
    EXPECT_TRUE(QFile::exists(outside));

    const auto stored = m_store.storeData("x", "x.txt", m_worktree, {});
    ASSERT_TRUE(stored);
    m_store.removeAllAttachments(m_worktree);
    EXPECT_FALSE(QDir(m_store.attachmentDirectory(m_worktree)).exists());
    EXPECT_TRUE(QDir(m_base.path()).exists());
}

TEST_F(AttachmentStoreTest, PastedNamesKeepOnlyTheirLastComponent)
{
    const auto nested = m_store.storeData("x", "../../etc/passwd", m_worktree, {});
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->originalFilename, "passwd");
    EXPECT_EQ(QFileInfo(nested->storedURL).absolutePath(), m_store.attachmentDirectory(m_worktree));

    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/.."),
                                QStringLiteral("/"), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))}) {
        const auto refused = m_store.storeData("x", name, m_worktree, {});
        ASSERT_FALSE(refused) << name.toStdString();
        EXPECT_EQ(refused.error(), (Error{Error::InvalidFilename{name}}));
    }
    EXPECT_EQ((Error{Error::InvalidFilename{".."}}).errorDescription(), "Invalid file name: ..");
}

TEST_F(AttachmentStoreTest, FailuresCarryTheFileSystemText)
{
    EXPECT_EQ(m_store.copyFile("/nonexistent/file.txt", m_worktree, {}).error().errorDescription(),
              "File not found: /nonexistent/file.txt");

    const QString fifo = m_sources.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(m_store.copyFile(fifo, m_worktree, {}).error(), (Error{Error::SizeUnavailable{"pipe"}}));
    EXPECT_EQ((Error{Error::SizeUnavailable{"pipe"}}).errorDescription(),
              "Couldn't read the size of pipe, so it wasn't attached.");

    // A stored name 37 characters longer than a 240-character one is too long for the file system.
    const QString longName = QString(236, u'n') + ".txt";
    const auto copy = m_store.copyFile(source(longName, "x"), m_worktree, {});
    ASSERT_FALSE(copy);
    ASSERT_TRUE(copy.error().is<Error::CopyFailed>());
    EXPECT_TRUE(copy.error().errorDescription().startsWith("Failed to copy file: "));
    const auto write = m_store.storeData("x", longName, m_worktree, {});
    ASSERT_FALSE(write);
    ASSERT_TRUE(write.error().is<Error::FileSystem>());
    EXPECT_TRUE(write.error().errorDescription().startsWith(m_store.attachmentDirectory(m_worktree) + "/"));

    // A file where the attachment folder belongs.
    test::writeFile(m_store.attachmentDirectory("/blocked"), "file");
    const auto blocked = m_store.storeData("x", "a.txt", "/blocked", {});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().errorDescription(), m_store.attachmentDirectory("/blocked") + ": Not a directory");
}

TEST(AgentAttachment, JsonFormAndDefaults)
{
    const QJsonObject minimal = test::jsonObject(
        R"({"id":"5E5E5E5E-0000-4000-8000-000000000001","originalFilename":"a.pdf","mimeType":"application/pdf",)"
        R"("storedURL":"file:///data/w_attachments/X_a.pdf"})");
    const auto attachment = AgentAttachment::fromJson(minimal);
    ASSERT_TRUE(attachment) << attachment.error().description().toStdString();
    EXPECT_FALSE(attachment->isDirectory);
    EXPECT_FALSE(attachment->isPackage);
    EXPECT_EQ(attachment->byteSize, 0);
    EXPECT_EQ(attachment->thumbnailBase64, std::nullopt);
    const QJsonObject written = attachment->toJson();
    EXPECT_EQ(written.keys(), QStringList({"byteSize", "id", "isDirectory", "isPackage", "mimeType",
                                           "originalFilename", "storedURL"}));
    EXPECT_EQ(AgentAttachment::fromJson(written), attachment);

    for (const char *key : {"id", "originalFilename", "mimeType", "storedURL"}) {
        QJsonObject missing = minimal;
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(AgentAttachment::fromJson(missing)) << key;
    }
    QJsonObject wrongType = minimal;
    wrongType["byteSize"] = "12";
    EXPECT_FALSE(AgentAttachment::fromJson(wrongType));
}

TEST(AgentAttachment, TypesAndExtensions)
{
    auto named = [](const QString &name, bool directory, bool package) {
        return AgentAttachment{QUuid(), name, QString::fromLatin1(directory ? "inode/directory" : "image/png"), "/x", {}, directory,
                               package, 0};
    };
    EXPECT_EQ(named("report.pdf", false, false).fileExtension(), "PDF");
    EXPECT_EQ(named("Sources", true, false).fileExtension(), "");
    EXPECT_EQ(named("Tool.app", true, true).fileExtension(), "APP");
    EXPECT_EQ(named("Makefile", false, false).fileExtension(), "");
    EXPECT_TRUE(named("a.png", false, false).isImage());
    EXPECT_FALSE(named("a.png", true, false).isImage());

    EXPECT_EQ(AgentAttachment::mimeTypeForExtension("PNG"), AgentAttachment::mimeTypeForExtension("png"));
    EXPECT_EQ(AgentAttachment::mimeTypeForExtension("png"), "image/png");
    EXPECT_EQ(AgentAttachment::mimeTypeForExtension("pdf"), "application/pdf");
    EXPECT_EQ(AgentAttachment::mimeTypeForExtension("txt"), "text/plain");
    EXPECT_EQ(AgentAttachment::mimeTypeForExtension("zzqx"), "application/octet-stream");
    EXPECT_EQ(AgentAttachment::mimeTypeForExtension(""), "application/octet-stream");

    EXPECT_EQ(AgentAttachmentLimits::maxBytes("application/pdf"), AgentAttachmentLimits::maxPDFBytes);
    EXPECT_EQ(AgentAttachmentLimits::maxBytes("image/gif"), AgentAttachmentLimits::maxImageBytes);
    EXPECT_EQ(AgentAttachmentLimits::maxBytes("text/x-swift"), AgentAttachmentLimits::maxTextBytes);
    EXPECT_EQ(AgentAttachmentLimits::maxBytes("application/zip"), AgentAttachmentLimits::maxOtherBytes);
}

TEST(AgentAttachmentStore, DefaultsToTheSessionStorageFolder)
{
    const AgentAttachmentStore store;
    EXPECT_EQ(store.baseDirectory(), AgentSessionState::storageDirectory());
    EXPECT_EQ(store.baseDirectory(), test::homeDirectory() + "/.kestrune/sessions/net.kestrune.macos");
    EXPECT_TRUE(QDir(store.baseDirectory()).exists());
}
