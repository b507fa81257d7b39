#pragma once

#include "settings/defaultssuite.h"
#include "settings/kestrunesettingsstore.h"

#include "support/testsupport.h"

#include <QTemporaryDir>

// A store on a suite file of its own in a temporary folder, with a count of change signals.
class SettingsStoreTest : public ::testing::Test
{
protected:
    SettingsStoreTest()
    {
        QObject::connect(&store.changePublisher(), &kestrune::SettingsChangePublisher::changed,
                         [this] { ++changes; });
    }

    static QString key(const char *member)
    {
        return QStringLiteral("kestrune.") + QLatin1String(member);
    }
    QVariant stored(const char *member) const { return suite->object(key(member)); }
    void put(const char *member, const QVariant &value) { suite->setValue(key(member), value); }
    QByteArray fileBytes() const { return kestrune::test::readFile(suite->filePath()); }

    QTemporaryDir dir;
    std::shared_ptr<kestrune::DefaultsSuite> suite =
        kestrune::DefaultsSuite::named(QStringLiteral("net.kestrune.macos"), dir.path());
    std::shared_ptr<kestrune::DefaultsSuite> standard =
        kestrune::DefaultsSuite::named(QStringLiteral("standard"), dir.path());
    kestrune::KestruneSettingsStore store{suite, false, standard};
    int changes = 0;
};
