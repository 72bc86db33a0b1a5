// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/opener.hpp"

namespace zr {

namespace {

// Holds the process's current file opener in a slot. Its fallback object opens nothing and reports
// a sentence instead, so callers need no null test, even after a null is set.
class no_opener final : public file_opener {
 public:
  bool open_file(const std::string&, std::string& error) override {
    error = "no desktop opener is installed";
    return false;
  }
};

no_opener g_no_opener;
service_slot<file_opener> g_opener{&g_no_opener};

}  // namespace

file_opener& current_file_opener() { return g_opener.get(); }
file_opener* set_file_opener(file_opener* opener) { return g_opener.set(opener); }

}  // namespace zr
