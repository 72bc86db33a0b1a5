#pragma once
// Device and file text is 8-bit; display text is UTF-8.
#include <string>
#include <string_view>

namespace zr {

// Valid UTF-8 sequences are kept; every other byte is read as Latin-1.
std::string to_display_text(std::string_view bytes);

// Display text to the 8-bit form that file paths take on this platform (UTF-8 on Linux).
std::string to_path_bytes(std::string_view display);

}  // namespace zr
