#include "core/bytecountformatter.h"

#include <array>
#include <cmath>

namespace kestrune::ByteCountFormatter {

QString fileSize(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
    const double magnitude = std::abs(double(bytes));
    if (magnitude < 1000) {
        const qint64 count = qint64(magnitude);
        return sign + QString::number(count) + (count == 1 ? u" byte" : u" bytes");
    }

    struct Unit { const char16_t *name; int fractionDigits; };
    static constexpr std::array units{Unit{u"KB", 0}, Unit{u"MB", 1}, Unit{u"GB", 2},
                                      Unit{u"TB", 2}, Unit{u"PB", 2}, Unit{u"EB", 2}};
    double value = magnitude;
    for (std::size_t i = 0; i < units.size(); ++i) {
        value /= 1000.0;
        const double scale = std::pow(10.0, units[i].fractionDigits);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes round to 1000 KB, which reads as 1 MB.
        if (rounded >= 1000.0 && i + 1 < units.size())
            continue;
        QString number = QString::number(rounded, 'f', units[i].fractionDigits);
        if (number.contains(u'.')) {
            while (number.endsWith(u'0'))
                number.chop(1);
            if (number.endsWith(u'.'))
                number.chop(1);
        }
        return sign + number + u' ' + QStringView(units[i].name);
    }
    return {};
}

} // namespace kestrune::ByteCountFormatter
