// What the program's module in the web process tells the window's process about a context
// menu, as the menu's user data: where the right-click landed, which the window's process
// cannot see in its hit test (the terminal's hidden input is a text field like any other).
#pragma once

namespace skelvane::shell {

// "(sb)": the kind of input ("terminal": the terminal emulator's hidden input) and whether
// that terminal holds a selection.
inline constexpr const char* kMenuTagFormat = "(sb)";
inline constexpr const char* kTerminalInput = "terminal";

}  // namespace skelvane::shell
