// Text between the command line (UTF-8 bytes), the libraries (wide text) and the terminal.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// Every byte survives the round trip: a byte that is not part of UTF-8 travels escaped, as the
// libraries take file names, so a file named in another code page is found under its name.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// Columns the text takes on a terminal (wide East Asian characters take two).
size_t DisplayWidth(std::string_view utf8);

// The text with line breaks, tabs and other control characters turned into spaces.
std::string OneLine(std::string_view utf8);

// A name or a message as a terminal may show it: control characters (C0, DEL and C1, which
// move the cursor or start escape sequences) as \n, \t, \r, \xNN or \uNNNN, and each byte
// that is not part of UTF-8 text as \xNN; everything else as it is.
std::string Printable(std::string_view text);

// A JSON string literal, quotes included, always valid UTF-8: a byte of `text` that is not part
// of a UTF-8 sequence is written as its Windows-1252 character, as the libraries read text.
std::string JsonString(std::string_view text);

} // namespace orvo
