#include "github/gitcredentialreceiptrecord.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

QString GitCredentialReceiptRecord::account(const QString &host, const QString &login,
                                            const QString &ownerNamespace)
{
    const QString identity = host + QChar(u'\0') + login + QChar(u'\0') + ownerNamespace;
    return QString::fromLatin1(
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex());
}

GitCredentialReceiptRecord GitCredentialReceiptRecord::read(const QString &account,
                                                            const QByteArray &data)
{
    const JsonResult<QJsonObject> object = JsonReader::parseObject(data);
    if (!object)
        return {Verdict::unreadable, {}};
    const QJsonValue version = object->value(u"schemaVersion"_s);
    const double number = version.toDouble();
    if (!version.isDouble() || !std::isfinite(number) || std::trunc(number) != number)
        return {Verdict::unreadable, {}};
    if (number > GitCredentialReceipt::currentSchemaVersion)
        return {Verdict::newer, {}};
    if (number < GitCredentialReceipt::currentSchemaVersion)
        return {Verdict::invalid, {}};
    JsonResult<GitCredentialReceipt> receipt = GitCredentialReceipt::fromJson(*object);
    if (!receipt
        || GitCredentialReceiptRecord::account(receipt->host, receipt->login,
                                               receipt->ownerNamespace)
            != account)
        return {Verdict::invalid, {}};
    return {Verdict::valid, std::move(*receipt)};
}

} // namespace kestrune
