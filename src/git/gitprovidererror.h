#pragma once

#include <QString>

namespace kestrune {

// How a provider of the git layer (commit identity, credential context) failed: it was
// cancelled, or it failed with a message. Callers tell the two apart (cancellation propagates).
struct GitProviderError
{
    bool cancelled = false;
    QString message;

    bool operator==(const GitProviderError &) const = default;
};

} // namespace kestrune
