#include "agent/agentswiftworksignal.h"

#include "agent/agentfilemutatingtools.h"

#include <QSet>

namespace kestrune::AgentSwiftWorkSignal {

bool FileEdit::isSwift() const
{
    return path.toLower().endsWith(u".swift");
}

static std::optional<QString> firstNonEmptyText(const AgentJSONValue::Object &input,
                                                std::initializer_list<const char16_t *> keys)
{
    for (const char16_t *key : keys) {
        const auto it = input.constFind(QString::fromUtf16(key));
        if (it == input.cend())
            continue;
        if (std::optional<QString> text = it->stringValue(); text && !text->isEmpty())
            return text;
    }
    return std::nullopt;
}

// Line feeds, plus one unless the text ends with one: "a" and "a\n" are one line each.
static int lineCount(const QString &text)
{
    const int feeds = int(text.count(u'\n'));
    return text.endsWith(u'\n') ? feeds : feeds + 1;
}

QList<FileEdit> fileEdits(const QList<AgentToolUse> &toolUses)
{
    QList<FileEdit> edits;
    for (const AgentToolUse &use : toolUses) {
        if (!AgentFileMutatingTools::names().contains(use.toolName))
            continue;
        const std::optional<QString> path = firstNonEmptyText(
            use.input, {u"file_path", u"filePath", u"path", u"file", u"target_file"});
        if (!path)
            continue;
        const std::optional<QString> changed = firstNonEmptyText(
            use.input,
            {u"content", u"new_string", u"newString", u"new_str", u"patch", u"diff", u"code_edit"});
        edits.append(FileEdit{*path, changed ? std::max(1, lineCount(*changed)) : 1});
    }
    return edits;
}

static bool isExcluded(const QString &lowerPath)
{
    for (const char16_t *part :
         {u"/.build/", u"/pods/", u"/carthage/", u"/derivue/", u"/deriveddata/",
          u".generated.swift", u"+generated.swift", u"/generated/"}) {
        if (lowerPath.contains(QStringView(part)))
            return true;
    }
    return false;
}

bool isMeaningfulSwiftWork(const QList<FileEdit> &edits)
{
    QSet<QString> paths;
    qint64 lines = 0;
    for (const FileEdit &edit : edits) {
        const QString lower = edit.path.toLower();
        if (!lower.endsWith(u".swift") || isExcluded(lower))
            continue;
        paths.insert(edit.path);
        lines += edit.changedLines;
    }
    return paths.size() >= Threshold::swiftFiles && lines >= Threshold::swiftLines;
}

} // namespace kestrune::AgentSwiftWorkSignal
