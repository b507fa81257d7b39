#pragma once

#include <QDateTime>
#include <QString>

namespace kestrune {

// One commit of a branch's history.
struct GitLocalCommit
{
    QString hash;
    QString title;
    QString body;
    QDateTime date; // the author date
    bool isPushed = false;
    QString authorName;
    QString authorEmail;
    bool isByLocalUser = false;

    QString id() const { return hash; }
    QString shortHash() const { return hash.first(std::min<qsizetype>(7, hash.size())); }

    bool operator==(const GitLocalCommit &) const = default;
};

} // namespace kestrune
