#include "mcp/mcpstdiobridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QProcessEnvironment>

#include <cstring>

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mcp-stdio-bridge") == 0) {
            QCoreApplication bridge(argc, argv);
            return kestrune::MCPStdioBridge::run(QCoreApplication::arguments(),
                                                 QProcessEnvironment::systemEnvironment());
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrune"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrune"));
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}
