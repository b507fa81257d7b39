#pragma once

#include <QString>

// The palette's colour themes for surfaces that take their colours as text.
namespace kestrune::KestrunePalette::TerminalTheme {

// The built-in light terminal theme in key = value form, 22 lines ending with a line feed.
const QString &oneLight();

} // namespace kestrune::KestrunePalette::TerminalTheme
