#pragma once

#include "core/asyncchannel.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace kestrune {

// A tool command held in conversation: lines written to its standard input, its standard output
// read line by line.
class KestruneInteractiveSessionHandling
{
public:
    virtual ~KestruneInteractiveSessionHandling() = default;

    // The child's standard output, one value per line without its line feed; ends after the
    // output's end. One consumer.
    virtual std::shared_ptr<AsyncChannel<QString>> lines() const = 0;
    // Sends `text` and a line feed; returns at once, writes keep their order, failures are
    // ignored.
    virtual void writeLine(const QString &text) = 0;
    // Stops the child and its process tree (blocks up to about 0.4 s).
    virtual void terminate() = 0;
    // The child's exit code, or the number of the signal that ended it.
    virtual QCoro::Task<qint32> waitForExit() = 0;
};

} // namespace kestrune
