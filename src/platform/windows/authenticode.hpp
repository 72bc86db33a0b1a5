// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows' own trust check of a signed program (WinVerifyTrust), and the signer's name.
#include "platform/code_signature.hpp"

namespace zr {

class authenticode_check final : public code_signature_check {
 public:
  // The publisher is the subject name of the certificate that signed the file (its common name,
  // as Windows shows it under "Digital Signatures"), compared exactly.
  bool signed_by(const std::string& path, const std::string& publisher, std::string& error) override;
};

}  // namespace zr
