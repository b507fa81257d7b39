#include "core/worktreedisplaystatus.h"

namespace kestrune {

QString WorktreeDisplayStatus::displayLabel() const
{
    const QString numbered = u'#' + QString::number(number);
    const auto withSuffix = [&](QStringView suffix) -> QString { return numbered + u" \u00B7 " + suffix; };
    switch (kind) {
    case Kind::branch:
        return name;
    case Kind::draft:
        return numbered;
    case Kind::inProgress:
        return withSuffix(u"Running");
    case Kind::passing:
        return withSuffix(u"Ready");
    case Kind::failing:
        return withSuffix(u"Failed");
    case Kind::merged:
        return withSuffix(u"Merged");
    case Kind::closed:
        return withSuffix(u"Closed");
    }
    return name;
}

} // namespace kestrune
