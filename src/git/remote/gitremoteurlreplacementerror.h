#pragma once

#include <QString>

namespace kestrune {

// Why switching a remote URL after a refused SSH key did not happen, with its sentence.
struct GitRemoteURLReplacementError {
    enum class Kind {
        commandFailed,
        staleRepository,
        staleTarget,
        ambiguousSlot,
        verificationFailed
    };

    Kind kind = Kind::commandFailed;
    QString message; // commandFailed: git's words

    static GitRemoteURLReplacementError commandFailed(const QString &message)
    {
        return {Kind::commandFailed, message};
    }
    static GitRemoteURLReplacementError staleRepository() { return {Kind::staleRepository, {}}; }
    static GitRemoteURLReplacementError staleTarget() { return {Kind::staleTarget, {}}; }
    static GitRemoteURLReplacementError ambiguousSlot() { return {Kind::ambiguousSlot, {}}; }
    static GitRemoteURLReplacementError verificationFailed()
    {
        return {Kind::verificationFailed, {}};
    }

    QString description() const;

    bool operator==(const GitRemoteURLReplacementError &) const = default;
};

} // namespace kestrune
