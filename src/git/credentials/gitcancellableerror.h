#pragma once

#include <optional>

namespace kestrune {

// The failure of a credential operation: one of its own errors, or cancellation (the caller's
// stop, or work overtaken by a newer connect or disconnect), which callers pass on rather than
// show.
template<typename Error>
struct GitCancellableError
{
    std::optional<Error> error; // none: cancelled

    GitCancellableError() = default;
    GitCancellableError(Error value) : error(std::move(value)) {}

    static GitCancellableError cancelled() { return {}; }
    bool isCancellation() const { return !error.has_value(); }

    bool operator==(const GitCancellableError &) const = default;
};

} // namespace kestrune
