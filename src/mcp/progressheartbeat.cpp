#include "mcp/progressheartbeat.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace kestrune {

ProgressHeartbeat::ProgressHeartbeat(QJsonValue token, std::chrono::milliseconds interval,
                                     std::function<void(const QByteArray &)> write,
                                     QObject *parent)
    : QObject(parent)
    , m_token(std::move(token))
    , m_write(std::move(write))
{
    m_timer.setInterval(std::max(interval, std::chrono::milliseconds(1)));
    connect(&m_timer, &QTimer::timeout, this,
            [this] { m_write(notification(m_token, m_progress++)); });
    m_timer.start();
}

QByteArray ProgressHeartbeat::notification(const QJsonValue &token, quint64 progress)
{
    // Written by hand to keep the member order: jsonrpc, method, params.
    QByteArray encodedToken = QJsonDocument(QJsonArray{token}).toJson(QJsonDocument::Compact);
    encodedToken = encodedToken.sliced(1, encodedToken.size() - 2);
    return R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)" +
           encodedToken + R"(,"progress":)" + QByteArray::number(progress) + "}}";
}

} // namespace kestrune
