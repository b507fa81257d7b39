#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <concepts>
#include <optional>
#include <utility>
#include <vector>

namespace kestrune {

// An enumeration with string raw values declares its cases once, in case order:
//
//   template<> struct RawValues<Severity> {
//       static constexpr std::array values{std::pair{Severity::error, "error"}, ...};
//   };
//
// and gets toRawValue(), a strict fromRawValue<E>() and allCases<E>() from the table.
template<typename E>
struct RawValues;

template<typename E>
concept HasRawValues = requires { RawValues<E>::values; };

template<HasRawValues E>
QString toRawValue(E value)
{
    for (const auto &[candidate, raw] : RawValues<E>::values) {
        if (candidate == value)
            return QString::fromUtf8(raw);
    }
    return {};
}

// Exact, case-sensitive match of a raw value; anything else gives no case. Raw values are ASCII.
template<HasRawValues E>
std::optional<E> fromRawValue(QStringView raw)
{
    for (const auto &[candidate, text] : RawValues<E>::values) {
        if (QLatin1String(text) == raw)
            return candidate;
    }
    return std::nullopt;
}

template<HasRawValues E>
std::vector<E> allCases()
{
    std::vector<E> cases;
    cases.reserve(RawValues<E>::values.size());
    for (const auto &entry : RawValues<E>::values)
        cases.push_back(entry.first);
    return cases;
}

} // namespace kestrune
