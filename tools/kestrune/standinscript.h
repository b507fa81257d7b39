#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A fixture that scripts the stand-in: the first response whose "match" is a prefix of the
// arguments runs its steps, in order. Paths in the fixture are relative to its folder.
//
//   {"record": "calls.ndjson",
//    "responses": [{"match": ["status"], "steps": [{"stdout": "{...}\n"}, {"exit": 0}]}]}
//
// Steps (one key each):
//   "stdout" / "stderr": text           "stdoutHex" / "stderrHex": bytes as hex
//   "stdoutFile": path (copied)         "flood": {"bytes": n} (n bytes on each stream, interleaved)
//   "sleep": seconds                    "ignoreTerm": true (SIGTERM ignored from then on)
//   "pidFile": path (own pid)           "waitFile": path (until it exists, at most 30 s)
//   "grandchild": [steps] (a forked process runs them, holding the same streams)
//   "echoStdin": prefix (each input line back on stdout after the prefix, until end of input)
//   "readStdin": path (all input into the file)
//   "exit": code                        "signal": number (raised on itself)
// "record" appends one JSON line per run: arguments, working directory, environment, pid.
class StandInScript
{
public:
    static std::optional<StandInScript> load(const QString &fixturePath);

    // Records the run, then runs the matching response; none when nothing matches.
    std::optional<int> run(const QStringList &arguments) const;

private:
    QString resolve(const QString &path) const;
    void record(const QStringList &arguments) const;
    int runSteps(const QJsonArray &steps) const;

    QString m_folder;
    QJsonObject m_fixture;
};
