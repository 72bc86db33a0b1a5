// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/arguments.hpp"

namespace zr {

// Copies argv into text_, then points pointers_ at those copies, ending with null.
utf8_arguments::utf8_arguments(int argc, char** argv) : text_(argv, argv + argc) {
  for (std::string& a : text_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

}  // namespace zr
