#include "support/standinfixture.h"

#include "support/testsupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <thread>

namespace kestrune::test {

StandInFixture::StandInFixture()
{
    script("[]");
}

QString StandInFixture::executable()
{
    return QStringLiteral(KESTRUNE_STANDIN_PATH);
}

void StandInFixture::script(const QByteArray &responses)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(responses, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << responses.toStdString();
    const QJsonObject fixture{{QStringLiteral("record"), QStringLiteral("runs.ndjson")},
                              {QStringLiteral("responses"), parsed.array()}};
    writeFile(filePath(QStringLiteral("fixture.json")), QJsonDocument(fixture).toJson());
}

QProcessEnvironment StandInFixture::environment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("KESTRUNE_CLI_BINARY_PATH"), executable());
    environment.insert(QStringLiteral("KESTRUNE_STANDIN_FIXTURE"), filePath(QStringLiteral("fixture.json")));
    return environment;
}

QList<QJsonObject> StandInFixture::runs() const
{
    QList<QJsonObject> runs;
    for (const QByteArray &line : readFile(filePath(QStringLiteral("runs.ndjson"))).split('\n')) {
        if (!line.isEmpty())
            runs.append(QJsonDocument::fromJson(line).object());
    }
    return runs;
}

QByteArray StandInFixture::waitForFile(const QString &name) const
{
    using namespace std::chrono_literals;
    const QString path = filePath(name);
    for (auto waited = 0ms; waited < 5s; waited += 10ms) {
        if (QFileInfo(path).size() > 0)
            break;
        std::this_thread::sleep_for(10ms);
    }
    return readFile(path);
}

} // namespace kestrune::test
