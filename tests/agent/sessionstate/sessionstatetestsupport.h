#pragma once

#include <QString>
#include <QTemporaryDir>

namespace kestrune::test {

// Points the data root at a fresh temporary folder for the life of the value, so each test has
// its own sessions folder; waits for queued session-state work before switching back.
class FreshDataRoot
{
public:
    FreshDataRoot();
    ~FreshDataRoot();

    QString path() const { return m_directory.path(); }
    // The sessions folder under this root, "<root>/sessions".
    QString sessionsRoot() const { return path() + u"/sessions"; }

private:
    QTemporaryDir m_directory;
};

} // namespace kestrune::test
