#pragma once
// Texts from outside (a site's titles, a definition's names, a file's
// name) made safe to show: a control character printed to a terminal is an
// instruction to it (clear the screen, set the clipboard, answer a query
// into the user's prompt), and a bidirectional override shown in a name
// makes "abc\u202Egpj.4pm" read as another file.
#include <string>
#include <string_view>

namespace zumelo {

// True when `text` (UTF-8) holds a C0 control (TAB and line breaks
// included), DEL, a C1 control (U+0080..U+009F) or a bidirectional
// embedding, override or isolate (U+202A..U+202E, U+2066..U+2069).
bool holdsControl(std::string_view text);

// `text` as it may be shown: each C0 control but TAB as its picture
// (U+2400 + code, ESC as U+241B), DEL as U+2421, each C1 control and each
// bidirectional embedding, override or isolate as U+FFFD. A byte that is no
// UTF-8 (a path's own bytes) stays, but for 0x80..0x9F, which a terminal
// could take for C1, and which is shown as U+FFFD.
std::string visibleText(std::string_view text);

// `text` with each control that holdsControl names (TAB too) replaced by
// `by`, one for each.
std::string replacedControls(std::string_view text, char by);

}  // namespace zumelo
