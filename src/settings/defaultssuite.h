#pragma once

#include "settings/defaultsfileformat.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

namespace kestrune {

// One suite of user defaults: typed values under string keys, kept in memory and persisted as
// one JSON file (DefaultsFileFormat) named after the suite under
// $XDG_CONFIG_HOME/kestrune/defaults/.
//
// Safe to use from any thread: every member takes the suite's mutex. A write re-reads the file
// if another process changed it, applies the change and replaces the file atomically, all under
// an advisory lock on the sibling "<file>.lock". Reads are served from memory and notice another
// process's writes within a quarter of a second (at once after synchronize()). A file that is
// not a JSON object is moved aside under a timestamped name, never overwritten.
//
// The typed reads follow the rules of a missing or wrong-typed value given with each; none of
// them writes anything.
class DefaultsSuite
{
public:
    // A handle of its own on `filePath`, with its own copy in memory (as another process has).
    // Most callers want the process's shared handle from named() instead.
    explicit DefaultsSuite(QString filePath);
    DefaultsSuite(const DefaultsSuite &) = delete;
    DefaultsSuite &operator=(const DefaultsSuite &) = delete;

    // $XDG_CONFIG_HOME/kestrune/defaults
    static QString directory();
    // The application identifier, which names the process's standard defaults.
    static QString standardSuiteName();
    // "<directory>/<suiteName>.json", or none when the name cannot name a file there.
    static std::optional<QString> filePath(const QString &suiteName, const QString &directory);
    // The process's one handle on that suite (every caller gets the same object, so writes are
    // seen at once), or nullptr when the name cannot name a file.
    static std::shared_ptr<DefaultsSuite> named(const QString &suiteName);
    static std::shared_ptr<DefaultsSuite> named(const QString &suiteName, const QString &directory);
    // The standard defaults: the suite named by the application identifier.
    static std::shared_ptr<DefaultsSuite> standard();

    const QString &filePath() const { return m_filePath; }

    // The stored value as it is, or an invalid QVariant when the key is missing.
    QVariant object(const QString &key) const;
    // Text, or a stored number as its text form; anything else is none.
    std::optional<QString> string(const QString &key) const;
    // A stored flag; false otherwise.
    bool boolean(const QString &key) const;
    // A stored integer, or a stored real truncated towards zero; 0 otherwise.
    qint64 integer(const QString &key) const;
    // A stored number; 0 otherwise.
    double real(const QString &key) const;
    // A list whose every element is text; none otherwise.
    std::optional<QStringList> stringList(const QString &key) const;
    // A dictionary whose every value is text; none otherwise.
    std::optional<QMap<QString, QString>> stringDictionary(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    // Every readable entry.
    QVariantMap dictionaryRepresentation() const;

    // Stores a text, flag, integer, real, data, date, list or dictionary (of those); a value of
    // any other type is refused with a logged warning.
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Removes every value and the file itself.
    void removePersistentDomain();
    // Re-reads the file now if another process changed it.
    void synchronize();

private:
    struct FileStamp
    {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedSeconds = 0;
        qint64 modifiedNanoseconds = 0;

        bool operator==(const FileStamp &) const = default;
    };

    static std::shared_ptr<DefaultsSuite> shared(const QString &filePath);
    static FileStamp stampOf(const QString &path);
    static FileStamp stampOf(int fileDescriptor);

    QString lockFilePath() const;
    void write(const QString &key, const std::optional<QVariant> &value);
    // The members below run with m_mutex held.
    void refreshIfDue() const;
    void reloadIfChanged(bool fileLockHeld) const;
    void moveCorruptFileAside() const;
    void persist();

    const QString m_filePath;
    mutable QMutex m_mutex;
    mutable DefaultsFileFormat::Contents m_contents;
    mutable FileStamp m_stamp;
    mutable std::chrono::steady_clock::time_point m_nextDiskCheck;
};

} // namespace kestrune
