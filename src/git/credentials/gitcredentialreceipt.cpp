#include "git/credentials/gitcredentialreceipt.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

JsonResult<GitCredentialReceipt> GitCredentialReceipt::fromJson(const QJsonValue &value,
                                                                const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    GitCredentialReceipt receipt;
    receipt.schemaVersion = reader.integer(u"schemaVersion"_s);
    receipt.host = reader.string(u"host"_s);
    receipt.login = reader.string(u"login"_s);
    receipt.tokenFingerprint = reader.string(u"tokenFingerprint"_s);
    receipt.ownerNamespace = reader.string(u"ownerNamespace"_s);
    receipt.state = reader.enumeration<State>(u"state"_s);
    return reader.finish(std::move(receipt));
}

QJsonObject GitCredentialReceipt::toJson() const
{
    return {{u"schemaVersion"_s, schemaVersion},
            {u"host"_s, host},
            {u"login"_s, login},
            {u"tokenFingerprint"_s, tokenFingerprint},
            {u"ownerNamespace"_s, ownerNamespace},
            {u"state"_s, toRawValue(state)}};
}

} // namespace kestrune
