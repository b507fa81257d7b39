#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace kestrune::test {

// The `kestrune` stand-in (tools/kestrune), scripted by a fixture in a temporary folder; paths
// in the fixture are relative to that folder. Every run is recorded (see standinscript.h).
class StandInFixture
{
public:
    StandInFixture();

    static QString executable();
    QString folder() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Writes the fixture: `responses` is the JSON array of responses.
    void script(const QByteArray &responses);
    // The override that points a resolver at the stand-in, and the fixture for the child.
    QProcessEnvironment environment() const;
    // The recorded runs, oldest first.
    QList<QJsonObject> runs() const;
    // The contents of a file the stand-in writes (a pid file), once it is there (at most 5 s).
    QByteArray waitForFile(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

} // namespace kestrune::test
