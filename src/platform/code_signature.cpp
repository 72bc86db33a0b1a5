// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/code_signature.hpp"

namespace zr {

namespace {

// Holds the process-wide signature check. It starts as a fallback that refuses every file and
// gives a reason, so a caller gets a failure rather than a pass until set_code_signature_check
// installs another.
class no_code_signature_check final : public code_signature_check {
 public:
  bool signed_by(const std::string&, const std::string&, std::string& error) override {
    error = "this system has no code-signature check";
    return false;
  }
};

no_code_signature_check g_none;
service_slot<code_signature_check> g_check{&g_none};

}  // namespace

code_signature_check& current_code_signature_check() { return g_check.get(); }
code_signature_check* set_code_signature_check(code_signature_check* check) { return g_check.set(check); }

}  // namespace zr
