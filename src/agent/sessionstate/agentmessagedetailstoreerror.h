#pragma once

#include <QString>

namespace kestrune {

// Why a message detail could not be saved or loaded.
struct AgentMessageDetailStoreError
{
    enum class Kind { missingFile, malformedFile, missingDetail, writeFailed };

    Kind kind = Kind::missingFile;
    QString path;
    QString id;     // missingDetail: the detail id
    QString reason; // writeFailed: the system's description of the failure

    static AgentMessageDetailStoreError missingFile(QString path);
    static AgentMessageDetailStoreError malformedFile(QString path);
    static AgentMessageDetailStoreError missingDetail(QString id, QString path);
    static AgentMessageDetailStoreError writeFailed(QString path, QString reason);

    QString description() const;
    bool operator==(const AgentMessageDetailStoreError &) const = default;
};

} // namespace kestrune
