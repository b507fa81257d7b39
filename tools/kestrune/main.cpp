// The stand-in for the product's command-line tool `kestrune` on Linux. It honours the contract
// the application relies on: "--version" prints a parsable first line, and every other command,
// which would need Xcode, fails with the tool's error envelope (a result event on standard
// output when JSON is asked for, a message on standard error, exit status 1). Tests script any
// other behaviour through the fixture named by KESTRUNE_STANDIN_FIXTURE (see standinscript.h).

#include "standinscript.h"

#include "core/cliconfig.h"
#include "core/iso8601coding.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

static int unavailable(const QStringList &arguments)
{
    const QString message = QStringLiteral("Xcode is not available on this platform.");
    const QString command = arguments.value(0);
    const bool json = arguments.contains(QStringLiteral("--json")) || arguments.contains(QStringLiteral("-j"))
                      || command == QLatin1String("status") || command == QLatin1String("context");
    if (json) {
        const QJsonObject error{
            {QStringLiteral("code"), QStringLiteral("xcode_unavailable")},
            {QStringLiteral("message"), message},
            {QStringLiteral("suggestions"), QJsonArray{QStringLiteral("Run kestrune on a Mac with Xcode installed.")}},
            {QStringLiteral("recoverable"), false}};
        QJsonObject envelope{{QStringLiteral("type"), QStringLiteral("result")},
                             {QStringLiteral("timestamp"), kestrune::ISO8601Coding::string(QDateTime::currentDateTimeUtc())},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("success"), false},
                             {QStringLiteral("data"), QJsonObject{{QStringLiteral("error"), error}}}};
        if (!command.isEmpty())
            envelope.insert(QStringLiteral("operation"), command);
        std::fputs(QJsonDocument(envelope).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    }
    std::fputs(("error: " + message + u'\n').toUtf8().constData(), stderr);
    return 1;
}

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    const QByteArray fixture = qgetenv("KESTRUNE_STANDIN_FIXTURE");
    if (!fixture.isEmpty()) {
        const std::optional<StandInScript> script = StandInScript::load(QString::fromLocal8Bit(fixture));
        if (!script) {
            std::fprintf(stderr, "error: cannot read the fixture %s\n", fixture.constData());
            return 2;
        }
        if (const std::optional<int> status = script->run(arguments))
            return *status;
    }
    if (arguments == QStringList{QStringLiteral("--version")}) {
        std::printf("%s (1)\n", kestrune::CLIConfig::requiredCLIVersion().toUtf8().constData());
        return 0;
    }
    return unavailable(arguments);
}
