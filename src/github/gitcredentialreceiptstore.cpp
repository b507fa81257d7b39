#include "github/gitcredentialreceiptstore.h"

#include "core/kestrunedataroot.h"
#include "github/gitcredentialreceiptrecord.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

    using LoadResult = GitCredentialReceiptResult<std::optional<GitCredentialReceipt>>;
    using LoadAllResult = GitCredentialReceiptResult<QList<GitCredentialReceipt>>;
    using ChangeResult = GitCredentialReceiptResult<void>;

    const SecretSchema *receiptSchema()
    {
        static const SecretSchema schema {
            "com.maplebrook.kestrune.GitCredentialOwnership",
            SECRET_SCHEMA_NONE,
            {
                {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
            },
        };
        return &schema;
    }

    // Whether the call failed; frees the error.
    bool failed(GError *error)
    {
        if (!error)
            return false;
        g_error_free(error);
        return true;
    }

    ChangeResult clearBlocking(const QByteArray &service, const QByteArray &account)
    {
        GError *error = nullptr;
        secret_password_clear_sync(receiptSchema(), nullptr, &error, "service",
                                   service.constData(), "account", account.constData(), nullptr);
        if (failed(error))
            return std::unexpected(GitCredentialReceiptStoreError::unavailable);
        return {};
    }

    LoadResult loadBlocking(QByteArray service, QByteArray account)
    {
        GError *error = nullptr;
        gchar *secret = secret_password_lookup_sync(receiptSchema(), nullptr, &error, "service",
                                                    service.constData(), "account",
                                                    account.constData(), nullptr);
        if (failed(error))
            return std::unexpected(GitCredentialReceiptStoreError::unavailable);
        if (!secret)
            return std::optional<GitCredentialReceipt> {};
        const QByteArray data(secret);
        secret_password_free(secret);
        GitCredentialReceiptRecord record
            = GitCredentialReceiptRecord::read(QString::fromUtf8(account), data);
        if (record.verdict == GitCredentialReceiptRecord::Verdict::invalid) {
            const ChangeResult cleared = clearBlocking(service, account);
            if (!cleared)
                return std::unexpected(cleared.error());
        }
        return std::move(record.receipt);
    }

    LoadAllResult loadAllBlocking(QByteArray service, QString host)
    {
        GError *error = nullptr;
        SecretService *secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (failed(error) || !secretService)
            return std::unexpected(GitCredentialReceiptStoreError::unavailable);
        GHashTable *attributes
            = secret_attributes_build(receiptSchema(), "service", service.constData(), nullptr);
        const auto flags = static_cast<SecretSearchFlags>(
            SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        GList *items = secret_service_search_sync(secretService, receiptSchema(), attributes, flags,
                                                  nullptr, &error);
        g_hash_table_unref(attributes);
        g_object_unref(secretService);
        if (failed(error))
            return std::unexpected(GitCredentialReceiptStoreError::unavailable);

        LoadAllResult result = QList<GitCredentialReceipt> {};
        for (GList *node = items; node && result; node = node->next) {
            auto *item = static_cast<SecretItem *>(node->data);
            GHashTable *itemAttributes = secret_item_get_attributes(item);
            const QString account = QString::fromUtf8(
                static_cast<const char *>(g_hash_table_lookup(itemAttributes, "account")));
            g_hash_table_unref(itemAttributes);
            SecretValue *value = secret_item_get_secret(item);
            if (!value) { // still locked: nothing can be said about this store
                result = std::unexpected(GitCredentialReceiptStoreError::unavailable);
                break;
            }
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            const QByteArray data(bytes, static_cast<qsizetype>(length));
            secret_value_unref(value);
            GitCredentialReceiptRecord record = GitCredentialReceiptRecord::read(account, data);
            if (record.verdict == GitCredentialReceiptRecord::Verdict::invalid) {
                secret_item_delete_sync(item, nullptr, &error);
                if (failed(error))
                    result = std::unexpected(GitCredentialReceiptStoreError::unavailable);
            } else if (record.receipt && record.receipt->host == host) {
                result->append(std::move(*record.receipt));
            }
        }
        g_list_free_full(items, g_object_unref);
        return result;
    }

    ChangeResult saveBlocking(QByteArray service, GitCredentialReceipt receipt)
    {
        const QByteArray account = GitCredentialReceiptRecord::account(
                                       receipt.host, receipt.login, receipt.ownerNamespace)
                                       .toUtf8();
        const QByteArray host = receipt.host.toUtf8();
        const QByteArray label
            = (u"Kestrune Git credential ownership ("_s + receipt.host + u", "_s + receipt.login
               + u")"_s)
                  .toUtf8();
        const QByteArray json = QJsonDocument(receipt.toJson()).toJson(QJsonDocument::Compact);
        GError *error = nullptr;
        secret_password_store_sync(receiptSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                   json.constData(), nullptr, &error, "service",
                                   service.constData(), "account", account.constData(), "host",
                                   host.constData(), nullptr);
        if (failed(error))
            return std::unexpected(GitCredentialReceiptStoreError::unavailable);
        return {};
    }

    ChangeResult removeBlocking(QByteArray service, QByteArray account)
    {
        return clearBlocking(service, account);
    }

} // namespace

GitCredentialReceiptStore::GitCredentialReceiptStore(QString service)
    : m_service(std::move(service))
{
}

QString GitCredentialReceiptStore::serviceName()
{
    return u"com.maplebrook.kestrune.git-credential-ownership"_s;
}

QString GitCredentialReceiptStore::defaultService()
{
    return KestruneDataRoot::qualified(serviceName());
}

QCoro::Task<LoadResult> GitCredentialReceiptStore::load(QString host, QString login,
                                                        QString ownerNamespace)
{
    const QByteArray account
        = GitCredentialReceiptRecord::account(host, login, ownerNamespace).toUtf8();
    QFuture<LoadResult> work = QtConcurrent::run(&loadBlocking, m_service.toUtf8(), account);
    LoadResult result = co_await work;
    co_return result;
}

QCoro::Task<LoadAllResult> GitCredentialReceiptStore::loadAll(QString host)
{
    QFuture<LoadAllResult> work = QtConcurrent::run(&loadAllBlocking, m_service.toUtf8(), host);
    LoadAllResult result = co_await work;
    co_return result;
}

QCoro::Task<ChangeResult> GitCredentialReceiptStore::save(GitCredentialReceipt receipt)
{
    QFuture<ChangeResult> work = QtConcurrent::run(&saveBlocking, m_service.toUtf8(), receipt);
    ChangeResult result = co_await work;
    co_return result;
}

QCoro::Task<ChangeResult> GitCredentialReceiptStore::remove(QString host, QString login,
                                                            QString ownerNamespace)
{
    const QByteArray account
        = GitCredentialReceiptRecord::account(host, login, ownerNamespace).toUtf8();
    QFuture<ChangeResult> work = QtConcurrent::run(&removeBlocking, m_service.toUtf8(), account);
    ChangeResult result = co_await work;
    co_return result;
}

} // namespace kestrune
