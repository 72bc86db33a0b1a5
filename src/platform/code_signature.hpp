// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's own code-signature check of a downloaded program (Authenticode on Windows), on
// top of the Ed25519 signature every installer carries. Only a build that names a publisher
// identity asks for it. Until the platform installs a check, every file is refused.
#include <string>

#include "platform/service.hpp"

namespace zr {

class code_signature_check {
 public:
  virtual ~code_signature_check() = default;
  // True only when the file at `path` (UTF-8) carries a code signature that the system trusts,
  // made with a certificate whose subject name is `publisher`; false with a sentence in `error`
  // otherwise.
  virtual bool signed_by(const std::string& path, const std::string& publisher, std::string& error) = 0;
};

code_signature_check& current_code_signature_check();
code_signature_check* set_code_signature_check(code_signature_check* check);
using scoped_code_signature_check = scoped_service<code_signature_check, set_code_signature_check>;

}  // namespace zr
