#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kestrune {

// Writes a "notifications/progress" line for one tool call every interval (progress 1, 2, ...)
// until it is destroyed. Lives on the thread that writes the call's answer, so no notification
// can follow that answer.
class ProgressHeartbeat : public QObject
{
    Q_OBJECT

public:
    // `token` is the call's progress token: a string or a number.
    ProgressHeartbeat(QJsonValue token, std::chrono::milliseconds interval,
                      std::function<void(const QByteArray &line)> write,
                      QObject *parent = nullptr);

    static QByteArray notification(const QJsonValue &token, quint64 progress);

private:
    QJsonValue m_token;
    std::function<void(const QByteArray &)> m_write;
    QTimer m_timer;
    quint64 m_progress = 1;
};

} // namespace kestrune
