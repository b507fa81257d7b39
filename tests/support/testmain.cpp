// main() of every test binary: a temporary HOME and XDG folders, none of the variables that move
// the data root, and the Qt application object the tested code expects.

#include <QDir>
#include <QTemporaryDir>

#ifdef KESTRUNE_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kestrune-test-home-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray homePath = home.path().toUtf8();
    ::setenv("HOME", homePath.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", QByteArray(homePath + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", QByteArray(homePath + "/.local/share").constData(), 1);
    ::setenv("XDG_STATE_HOME", QByteArray(homePath + "/.local/state").constData(), 1);
    ::setenv("XDG_CACHE_HOME", QByteArray(homePath + "/.cache").constData(), 1);
    for (const char *name : {"KESTRUNE_DATA_DIR", "KESTRUNE_CONFIG_DIR", "KESTRUNE_EVENT_SOCKET",
                             "KESTRUNE_CLI_BINARY_PATH"}) {
        ::unsetenv(name);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    TestApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
