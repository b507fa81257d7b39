#include "standinscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace std::chrono_literals;

static void writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the reader has gone
        done += n;
    }
}

std::optional<StandInScript> StandInScript::load(const QString &fixturePath)
{
    QFile file(fixturePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return std::nullopt;
    StandInScript script;
    script.m_folder = QFileInfo(fixturePath).absolutePath();
    script.m_fixture = document.object();
    return script;
}

QString StandInScript::resolve(const QString &path) const
{
    return QDir(m_folder).absoluteFilePath(path);
}

void StandInScript::record(const QStringList &arguments) const
{
    const QString path = m_fixture.value(QStringLiteral("record")).toString();
    if (path.isEmpty())
        return;
    QJsonObject environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    const QJsonObject line{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                           {QStringLiteral("workingDirectory"), QDir::currentPath()},
                           {QStringLiteral("environment"), environment},
                           {QStringLiteral("pid"), qint64(::getpid())}};
    QFile file(resolve(path));
    if (file.open(QIODevice::Append))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

std::optional<int> StandInScript::run(const QStringList &arguments) const
{
    record(arguments);
    for (const QJsonValue &response : m_fixture.value(QStringLiteral("responses")).toArray()) {
        const QJsonArray match = response.toObject().value(QStringLiteral("match")).toArray();
        bool matches = match.size() <= arguments.size();
        for (qsizetype i = 0; matches && i < match.size(); ++i)
            matches = match.at(i).toString() == arguments.at(i);
        if (matches)
            return runSteps(response.toObject().value(QStringLiteral("steps")).toArray());
    }
    return std::nullopt;
}

int StandInScript::runSteps(const QJsonArray &steps) const
{
    for (const QJsonValue &value : steps) {
        const QJsonObject step = value.toObject();
        const QString kind = step.keys().value(0);
        const QJsonValue argument = step.value(kind);
        if (kind == QLatin1String("stdout") || kind == QLatin1String("stderr")) {
            writeAll(kind == QLatin1String("stdout") ? STDOUT_FILENO : STDERR_FILENO, argument.toString().toUtf8());
        } else if (kind == QLatin1String("stdoutHex") || kind == QLatin1String("stderrHex")) {
            writeAll(kind == QLatin1String("stdoutHex") ? STDOUT_FILENO : STDERR_FILENO,
                     QByteArray::fromHex(argument.toString().toLatin1()));
        } else if (kind == QLatin1String("stdoutFile")) {
            QFile file(resolve(argument.toString()));
            if (file.open(QIODevice::ReadOnly))
                writeAll(STDOUT_FILENO, file.readAll());
        } else if (kind == QLatin1String("flood")) {
            const qint64 total = qint64(argument.toObject().value(QStringLiteral("bytes")).toDouble());
            QByteArray block;
            while (block.size() < 65536)
                block += "the quick brown fox jumps over the lazy dog 0123456789\n";
            block.truncate(65536);
            for (qint64 written = 0; written < total; written += block.size()) {
                const QByteArrayView piece(block.constData(), qsizetype(std::min<qint64>(block.size(), total - written)));
                writeAll(STDOUT_FILENO, piece);
                writeAll(STDERR_FILENO, piece);
            }
        } else if (kind == QLatin1String("sleep")) {
            std::this_thread::sleep_for(std::chrono::duration<double>(argument.toDouble()));
        } else if (kind == QLatin1String("ignoreTerm")) {
            ::signal(SIGTERM, SIG_IGN);
        } else if (kind == QLatin1String("pidFile")) {
            QFile file(resolve(argument.toString()));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray::number(qint64(::getpid())));
        } else if (kind == QLatin1String("waitFile")) {
            const QString path = resolve(argument.toString());
            for (auto waited = 0ms; waited < 30s && !QFileInfo::exists(path); waited += 10ms)
                std::this_thread::sleep_for(10ms);
        } else if (kind == QLatin1String("grandchild")) {
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(runSteps(argument.toArray()));
        } else if (kind == QLatin1String("echoStdin")) {
            const QByteArray prefix = argument.toString().toUtf8();
            char *line = nullptr;
            size_t capacity = 0;
            ssize_t length;
            while ((length = ::getline(&line, &capacity, stdin)) > 0)
                writeAll(STDOUT_FILENO, QByteArray(prefix + QByteArray(line, length)));
            std::free(line);
        } else if (kind == QLatin1String("readStdin")) {
            QFile input;
            QFile file(resolve(argument.toString()));
            if (input.open(stdin, QIODevice::ReadOnly) && file.open(QIODevice::WriteOnly))
                file.write(input.readAll());
        } else if (kind == QLatin1String("exit")) {
            return argument.toInt();
        } else if (kind == QLatin1String("signal")) {
            ::signal(argument.toInt(), SIG_DFL);
            ::raise(argument.toInt());
        }
    }
    return 0;
}
