#pragma once

#include "cli/kestruneinteractiveexitsignal.h"
#include "cli/kestruneinteractivesessionhandling.h"
#include "cli/kestrunetrackedprocesscontroller.h"
#include "core/childprocess.h"

#include <expected>
#include <memory>

namespace kestrune {

// The live interactive session: the child's standard input is a pipe kept open, its standard
// output is cut into lines at line feeds (a carriage return stays; each line decoded with U+FFFD
// for invalid bytes), its standard error is discarded. Not tracked, no time limit. Releasing the
// session closes the child's input but does not stop it; call terminate() for that.
class KestruneLiveInteractiveSession final : public KestruneInteractiveSessionHandling
{
public:
    // Starts the child `launch` describes; its standard streams are set here.
    static std::expected<std::shared_ptr<KestruneLiveInteractiveSession>, ProcessLaunchError>
    start(ProcessLaunch launch);
    ~KestruneLiveInteractiveSession() override;

    std::shared_ptr<AsyncChannel<QString>> lines() const override { return m_lines; }
    void writeLine(const QString &text) override;
    void terminate() override;
    QCoro::Task<qint32> waitForExit() override;

private:
    KestruneLiveInteractiveSession() = default;

    std::shared_ptr<AsyncChannel<QString>> m_lines = std::make_shared<AsyncChannel<QString>>();
    std::shared_ptr<KestruneTrackedProcessController> m_controller
        = std::make_shared<KestruneTrackedProcessController>();
    std::shared_ptr<KestruneInteractiveExitSignal> m_exitSignal
        = std::make_shared<KestruneInteractiveExitSignal>();
    std::shared_ptr<ChildProcess> m_child; // for writes, which the controller's stop does not end
};

} // namespace kestrune
