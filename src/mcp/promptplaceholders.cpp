#include "mcp/promptplaceholders.h"

namespace kestrune::PromptPlaceholders {

QString fill(const QString &text, const QHash<QString, QString> &values)
{
    QString output;
    output.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        const QChar character = text.at(position);
        if (character != u'{') {
            output.append(character);
            ++position;
            continue;
        }
        const qsizetype close = text.indexOf(u'}', position + 1);
        const auto value = close < 0
                               ? values.cend()
                               : values.constFind(text.sliced(position + 1, close - position - 1));
        if (value == values.cend()) {
            output.append(character);
            ++position;
            continue;
        }
        output.append(*value);
        position = close + 1;
    }
    return output;
}

} // namespace kestrune::PromptPlaceholders
