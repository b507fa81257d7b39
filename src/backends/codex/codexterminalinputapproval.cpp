#include "backends/codex/codexterminalinputapproval.h"

#include <QTextBoundaryFinder>

namespace kestrune {

CodexTerminalInputApproval::CodexTerminalInputApproval(const QString &command)
    : input(command)
{
    const QStringList words = shellWords(command);
    if (words.size() == 4 && words.at(0) == u"write_stdin" && words.at(1) == u"--session-id") {
        input = words.at(3);
        sessionID = words.at(2);
    }
}

// The user-perceived characters of the text, so a CR LF pair stays one (non-separating) one.
static QStringList graphemes(const QString &text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        characters.append(text.sliced(start, finder.position() - start));
        start = finder.position();
    }
    return characters;
}

QStringList CodexTerminalInputApproval::shellWords(const QString &text)
{
    const QStringList characters = graphemes(text);
    QStringList words;
    QString word;
    bool started = false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString &c = characters.at(i);
        if (c == u"'") {
            qsizetype close = i + 1;
            while (close < characters.size() && characters.at(close) != u"'")
                ++close;
            if (close >= characters.size())
                return {};
            for (qsizetype j = i + 1; j < close; ++j)
                word += characters.at(j);
            started = true;
            i = close;
        } else if (c == u"\"") {
            qsizetype j = i + 1;
            bool closed = false;
            while (j < characters.size()) {
                const QString &inner = characters.at(j);
                if (inner == u"\"") {
                    closed = true;
                    break;
                }
                if (inner == u"\\") {
                    if (j + 1 >= characters.size())
                        return {};
                    const QString &next = characters.at(j + 1);
                    if (!(next == u"$" || next == u"`" || next == u"\"" || next == u"\\"
                          || next == u"\n"))
                        word += inner;
                    word += next;
                    j += 2;
                    continue;
                }
                word += inner;
                ++j;
            }
            if (!closed)
                return {};
            started = true;
            i = j;
        } else if (c == u"\\") {
            if (i + 1 >= characters.size())
                return {};
            word += characters.at(++i);
            started = true;
        } else if (c == u" " || c == u"\t" || c == u"\n") {
            if (started) {
                words.append(word);
                word.clear();
                started = false;
            }
        } else {
            word += c;
            started = true;
        }
    }
    if (started)
        words.append(word);
    return words;
}

} // namespace kestrune
