#pragma once

#include "core/rawvalue.h"

#include <QStringList>

namespace kestrune {

// The command words of the tool `kestrune`; the raw value is the word passed as its first
// argument.
enum class KestruneCLICommand {
    build,
    run,
    test,
    stop,
    clean,
    logs,
    activity,
    status,
    ui,
    simulator,
    apps,
    config,
    context,
    device,
    ai,
    project,
    ship,
    command,
};

template<>
struct RawValues<KestruneCLICommand>
{
    static constexpr std::array values{
        std::pair{KestruneCLICommand::build, "build"},
        std::pair{KestruneCLICommand::run, "run"},
        std::pair{KestruneCLICommand::test, "test"},
        std::pair{KestruneCLICommand::stop, "stop"},
        std::pair{KestruneCLICommand::clean, "clean"},
        std::pair{KestruneCLICommand::logs, "logs"},
        std::pair{KestruneCLICommand::activity, "activity"},
        std::pair{KestruneCLICommand::status, "status"},
        std::pair{KestruneCLICommand::ui, "ui"},
        std::pair{KestruneCLICommand::simulator, "simulator"},
        std::pair{KestruneCLICommand::apps, "apps"},
        std::pair{KestruneCLICommand::config, "config"},
        std::pair{KestruneCLICommand::context, "context"},
        std::pair{KestruneCLICommand::device, "device"},
        std::pair{KestruneCLICommand::ai, "ai"},
        std::pair{KestruneCLICommand::project, "project"},
        std::pair{KestruneCLICommand::ship, "ship"},
        std::pair{KestruneCLICommand::command, "command"},
    };
};

// The tool's argument vector: the command word, then `arguments` unchanged. With `json`, "--json"
// is appended unless the command is `status` or "--json" or "-j" is already there.
QStringList argumentsWith(KestruneCLICommand command, const QStringList &arguments, bool json);

} // namespace kestrune
