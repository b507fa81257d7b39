#include "settings/kestruneterminalconfigwriter.h"

#include "design/kestrunepalette.h"

#include "core/filestorage.h"
#include "core/kestrunedataroot.h"

#include <QDir>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>

namespace kestrune::KestruneTerminalConfigWriter {

// Far above any real terminal configuration or theme.
static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

static std::expected<QString, FileSystemError> readText(const QString &path)
{
    const auto bytes = FileStorage::read(path, maximumFileSize);
    if (!bytes)
        return std::unexpected(bytes.error());
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::unexpected(FileSystemError{path, EILSEQ, QStringLiteral("The file is not valid UTF-8 text")});
    return text;
}

static std::pair<QString, QString> themeValues(KestruneAppearanceMode mode)
{
    switch (mode) {
    case KestruneAppearanceMode::light:
        return {QStringLiteral("one-light"), QStringLiteral("light")};
    case KestruneAppearanceMode::dark:
        return {QStringLiteral("Kestrune Dark"), QStringLiteral("dark")};
    case KestruneAppearanceMode::system:
        break;
    }
    return {QStringLiteral("light:one-light,dark:Kestrune Dark"), QStringLiteral("auto")};
}

// Tenths, halves away from zero; whole numbers without a decimal point.
static QString formattedFontSize(double size)
{
    const double rounded = std::round(size * 10) / 10;
    if (rounded == 0)
        return QStringLiteral("0");
    if (rounded == std::trunc(rounded))
        return QString::asprintf("%.0f", rounded);
    return QString::asprintf("%.1f", rounded);
}

static std::optional<QString> normalizedFontFamily(const std::optional<QString> &family)
{
    if (!family)
        return std::nullopt;
    const QString trimmed = family->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

static QStringList managedBlockLines(const Overrides &overrides)
{
    const auto [theme, windowTheme] = themeValues(overrides.appearanceMode);
    QStringList lines{QString::fromUtf16(beginMarker), QString::fromUtf16(noticeLine),
                      QStringLiteral("theme = ") + theme, QStringLiteral("window-theme = ") + windowTheme,
                      QStringLiteral("font-size = ") + formattedFontSize(overrides.fontSize)};
    if (const std::optional<QString> family = normalizedFontFamily(overrides.fontFamily))
        lines.append(QStringLiteral("font-family = ") + *family);
    lines.append(QString::fromUtf16(endMarker));
    return lines;
}

static bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n': case u'\v': case u'\f': case u'\r': case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Every line-break character ends a line; a CR LF pair ends one line, not two.
static QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

// From the first begin marker to the first end marker after it; none when either is missing.
static std::optional<std::pair<qsizetype, qsizetype>> managedBlockRangeToReplace(const QStringList &lines)
{
    const qsizetype begin = lines.indexOf(QString::fromUtf16(beginMarker));
    if (begin < 0 || begin == lines.size() - 1)
        return std::nullopt;
    const qsizetype end = lines.indexOf(QString::fromUtf16(endMarker), begin + 1);
    if (end < 0)
        return std::nullopt;
    return std::pair{begin, end};
}

static bool isThemeSetting(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return false;
    const qsizetype equals = trimmed.indexOf(u'=');
    const QString first = equals < 0 ? trimmed : trimmed.left(equals);
    const QString key = first.isEmpty() ? trimmed.mid(equals + 1) : first;
    return key.trimmed() == u"theme";
}

QString mergedContents(const QString &existingContents, const Overrides &overrides)
{
    const QStringList lines = splitLines(existingContents);
    const auto range = managedBlockRangeToReplace(lines);
    QStringList kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (range && i >= range->first && i <= range->second)
            continue;
        if (line == QStringView(beginMarker) || line == QStringView(endMarker) || isThemeSetting(line))
            continue;
        kept.append(line);
    }
    while (!kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    if (!kept.isEmpty())
        kept.append(QString());
    kept += managedBlockLines(overrides);
    return kept.join(u'\n') + u'\n';
}

void syncLightThemeIfAvailable(const std::optional<QString> &fromPath, const QString &themesDirectory)
{
    const QString target = QDir(themesDirectory).filePath(QStringLiteral("one-light"));
    QString content = KestrunePalette::TerminalTheme::oneLight();
    if (fromPath && FileStorage::exists(*fromPath)) {
        const auto source = readText(*fromPath);
        if (!source)
            return;
        content = *source;
    }
    if (FileStorage::exists(target)) {
        if (const auto installed = readText(target); installed && *installed == content)
            return;
    }
    // An atomic replace: a failure leaves the old theme in place and no temporary file behind.
    (void)FileStorage::writeAtomically(target, content.toUtf8());
}

std::expected<void, FileSystemError> apply(const Overrides &overrides)
{
    return apply(overrides, KestruneDataRoot::directory(), QProcessEnvironment::systemEnvironment());
}

std::expected<void, FileSystemError> apply(const Overrides &overrides, const QString &dataRoot,
                                           const QProcessEnvironment &environment)
{
    const QString configPath = QDir(dataRoot).filePath(QStringLiteral("terminal-config"));
    const QString themesDirectory = QDir(dataRoot).filePath(QStringLiteral("themes"));
    for (const QString &folder : {dataRoot, themesDirectory}) {
        if (FileStorage::exists(folder))
            continue;
        if (const auto created = FileStorage::createDirectories(folder); !created)
            return created;
    }

    syncLightThemeIfAvailable(Theme::resolvedLightSourcePath(environment), themesDirectory);

    QString existing;
    if (FileStorage::exists(configPath)) {
        const auto read = readText(configPath);
        if (!read)
            return std::unexpected(read.error());
        existing = *read;
    }
    const QString merged = mergedContents(existing, overrides);
    if (merged == existing)
        return {};
    return FileStorage::writeAtomically(configPath, merged.toUtf8());
}

} // namespace kestrune::KestruneTerminalConfigWriter

namespace kestrune::KestruneTerminalConfigWriter::Theme {

std::optional<QString> resolvedLightSourcePath(const QProcessEnvironment &environment)
{
    const QString name = QStringLiteral("KESTRUNE_LIGHT_THEME_SOURCE_PATH");
    if (!environment.contains(name))
        return std::nullopt;
    const QString path = environment.value(name);
    if (path.trimmed().isEmpty())
        return std::nullopt;
    if (path == u"~" || path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace kestrune::KestruneTerminalConfigWriter::Theme
