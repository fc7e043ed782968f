#pragma once
// UTF-8 checks and lossy decoding of the bytes that file names and file contents bring.
#include <string>
#include <string_view>

namespace qv::fsx {

// Length of the well-formed UTF-8 sequence at the front of `s`, or 0 when `s` does not
// begin with one.
std::size_t utf8_sequence_length(std::string_view s);

bool is_valid_utf8(std::string_view s);

// The bytes as UTF-8 text: every maximal ill-formed subpart (the longest start of a
// sequence that could still have become valid, at least one byte) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Text from outside as an error message may carry it: ill-formed bytes as U+FFFD, and every
// control character (C0, DEL, C1) written as \uXXXX, so that nothing of it is cut off (a NUL
// would end the message) or acts on the reader's terminal.
std::string readable_text(std::string_view bytes);

// Appends the UTF-8 encoding of the code point `cp` (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace qv::fsx
