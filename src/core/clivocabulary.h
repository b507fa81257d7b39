#pragma once

#include "core/rawvalue.h"

#include <QString>

#include <optional>
#include <vector>

// The closed word sets of the command-line tool's events, stages and history.
namespace kestrune {

enum class KestruneJSONEventType {
    status, output, diagnostic, result, message, testStarted, testPassed, testFailed, testSkipped,
    appLog, appList, appRegistered, appStop, appStopAll, configuration, buildErrors,
    warningReconciliation, simulatorDuoPose
};

template<>
struct RawValues<KestruneJSONEventType>
{
    using E = KestruneJSONEventType;
    static constexpr std::array values{
        std::pair{E::status, "status"},
        std::pair{E::output, "output"},
        std::pair{E::diagnostic, "diagnostic"},
        std::pair{E::result, "result"},
        std::pair{E::message, "message"},
        std::pair{E::testStarted, "test_started"},
        std::pair{E::testPassed, "test_passed"},
        std::pair{E::testFailed, "test_failed"},
        std::pair{E::testSkipped, "test_skipped"},
        std::pair{E::appLog, "app_log"},
        std::pair{E::appList, "app_list"},
        std::pair{E::appRegistered, "app_registered"},
        std::pair{E::appStop, "app_stop"},
        std::pair{E::appStopAll, "app_stop_all"},
        std::pair{E::configuration, "configuration"},
        std::pair{E::buildErrors, "build_errors"},
        std::pair{E::warningReconciliation, "warning_reconciliation"},
        std::pair{E::simulatorDuoPose, "simulator_duo_pose"},
    };
    static constexpr std::array testEvents{E::testStarted, E::testPassed, E::testFailed,
                                           E::testSkipped};
};

enum class KestruneProcessStage {
    validateConfiguration, getBuildSettings, cleanBuildFolder, clean, buildApp, resolvingPackages,
    downloadingPackages, compiling, linking, signing, parseBuildLog, locateExecutable, getBundleId,
    checkSimulator, bootSimulator, openSimulatorApp, healthCheck, preLaunchCleanup, installApp,
    launchApp, companionWatchDetected, bootWatchSimulator, installWatchApp, launchWatchApp,
    watchUnavailable, getPid, attachDebugger, startLogStream, running, runTests, parseTestResults,
    cleanup, success, failed
};

template<>
struct RawValues<KestruneProcessStage>
{
    using E = KestruneProcessStage;
    static constexpr std::array values{
        std::pair{E::validateConfiguration, "VALIDATE_CONFIGURATION"},
        std::pair{E::getBuildSettings, "GET_BUILD_SETTINGS"},
        std::pair{E::cleanBuildFolder, "CLEAN_BUILD_FOLDER"},
        std::pair{E::clean, "CLEAN"},
        std::pair{E::buildApp, "BUILD_APP"},
        std::pair{E::resolvingPackages, "RESOLVING_PACKAGES"},
        std::pair{E::downloadingPackages, "DOWNLOADING_PACKAGES"},
        std::pair{E::compiling, "COMPILING"},
        std::pair{E::linking, "LINKING"},
        std::pair{E::signing, "SIGNING"},
        std::pair{E::parseBuildLog, "PARSE_BUILD_LOG"},
        std::pair{E::locateExecutable, "LOCATE_EXECUTABLE"},
        std::pair{E::getBundleId, "GET_BUNDLE_ID"},
        std::pair{E::checkSimulator, "CHECK_SIMULATOR"},
        std::pair{E::bootSimulator, "BOOT_SIMULATOR"},
        std::pair{E::openSimulatorApp, "OPEN_SIMULATOR_APP"},
        std::pair{E::healthCheck, "HEALTH_CHECK"},
        std::pair{E::preLaunchCleanup, "PRE_LAUNCH_CLEANUP"},
        std::pair{E::installApp, "INSTALL_APP"},
        std::pair{E::launchApp, "LAUNCH_APP"},
        std::pair{E::companionWatchDetected, "COMPANION_WATCH_DETECTED"},
        std::pair{E::bootWatchSimulator, "BOOT_WATCH_SIMULATOR"},
        std::pair{E::installWatchApp, "INSTALL_WATCH_APP"},
        std::pair{E::launchWatchApp, "LAUNCH_WATCH_APP"},
        std::pair{E::watchUnavailable, "WATCH_UNAVAILABLE"},
        std::pair{E::getPid, "GET_PID"},
        std::pair{E::attachDebugger, "ATTACH_DEBUGGER"},
        std::pair{E::startLogStream, "START_LOG_STREAM"},
        std::pair{E::running, "RUNNING"},
        std::pair{E::runTests, "RUN_TESTS"},
        std::pair{E::parseTestResults, "PARSE_TEST_RESULTS"},
        std::pair{E::cleanup, "CLEANUP"},
        std::pair{E::success, "SUCCESS"},
        std::pair{E::failed, "FAILED"},
    };
};

namespace KestruneProcessStages {
bool isTerminal(KestruneProcessStage stage);
// Every stage but success and failed, in case order.
const std::vector<KestruneProcessStage> &intermediateStages();
const std::vector<KestruneProcessStage> &terminalStages();
// The stage with that raw value, or none for unknown text and for the terminal stages.
std::optional<KestruneProcessStage> fromIntermediateRawValue(QStringView raw);
} // namespace KestruneProcessStages

enum class LifecycleEvent {
    commandStarted, commandFinished, commandFailed, runTests, testStarted, testPassed, testFailed,
    testSkipped, configChanged
};

template<>
struct RawValues<LifecycleEvent>
{
    using E = LifecycleEvent;
    static constexpr std::array values{
        std::pair{E::commandStarted, "COMMAND_STARTED"},
        std::pair{E::commandFinished, "COMMAND_FINISHED"},
        std::pair{E::commandFailed, "COMMAND_FAILED"},
        std::pair{E::runTests, "RUN_TESTS"},
        std::pair{E::testStarted, "TEST_STARTED"},
        std::pair{E::testPassed, "TEST_PASSED"},
        std::pair{E::testFailed, "TEST_FAILED"},
        std::pair{E::testSkipped, "TEST_SKIPPED"},
        std::pair{E::configChanged, "CONFIG_CHANGED"},
    };
    static constexpr std::array commandBoundaryEvents{E::commandStarted, E::commandFinished,
                                                      E::commandFailed};
    static constexpr std::array testEvents{E::testStarted, E::testPassed, E::testFailed,
                                           E::testSkipped};
};

enum class CLIChangeType { config, buildCycle, simulators, logMessage };

template<>
struct RawValues<CLIChangeType>
{
    static constexpr std::array values{
        std::pair{CLIChangeType::config, "config"},
        std::pair{CLIChangeType::buildCycle, "build_cycle"},
        std::pair{CLIChangeType::simulators, "simulators"},
        std::pair{CLIChangeType::logMessage, "log_message"},
    };
};

enum class SourceLanguage { swift, cpp, objc, objcpp, c, metal };

template<>
struct RawValues<SourceLanguage>
{
    static constexpr std::array values{
        std::pair{SourceLanguage::swift, "swift"},
        std::pair{SourceLanguage::cpp, "cpp"},
        std::pair{SourceLanguage::objc, "objc"},
        std::pair{SourceLanguage::objcpp, "objcpp"},
        std::pair{SourceLanguage::c, "c"},
        std::pair{SourceLanguage::metal, "metal"},
    };
};

// Which product an analytics event comes from; sent under the property "product".
enum class KestruneAnalyticsProduct { desktopApp, cli };

template<>
struct RawValues<KestruneAnalyticsProduct>
{
    static constexpr std::array values{
        std::pair{KestruneAnalyticsProduct::desktopApp, "desktop_app"},
        std::pair{KestruneAnalyticsProduct::cli, "cli"},
    };
    static constexpr char propertyKey[] = "product";
};

} // namespace kestrune
