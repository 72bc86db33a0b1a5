// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/authenticode.hpp"

#include <windows.h>
// Need the types of <windows.h> before them.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace zr {

namespace {

// Checks that Windows trusts a program's code signature and that the expected publisher made it.
// signed_by() has WinVerifyTrust verify the file, turns a refusal into text through
// trust_failure(), and otherwise reads the signer's name from the state that the verification left
// open. That state has to be closed after the name is read, whatever the outcome.
std::string trust_failure(LONG status) {
  switch (status) {
    case TRUST_E_NOSIGNATURE: return "the file carries no code signature";
    case TRUST_E_SUBJECT_FORM_UNKNOWN: return "the file is no program that can carry a code signature";
    case TRUST_E_BAD_DIGEST: return "the file was changed after it was signed";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING: return "the file's code signature does not lead to a certificate authority the system trusts";
    case CERT_E_EXPIRED: return "the file's code-signing certificate has expired";
    default: {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      return "the system does not trust the file's code signature: " + win::error_message(static_cast<DWORD>(status)) +
             " (" + code + ")";
    }
  }
}

// The subject name of the certificate that made the first signature, as Windows shows it.
std::wstring signer_name(HANDLE state) {
  // The provider, signer and certificate all belong to the verification state: they are not freed
  // here and end when it is closed.
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
  if (!provider) return {};
  CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  // Entry 0 of the chain is the signer's own certificate; its issuers follow.
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return {};
  const PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
  // Without a buffer the call returns the length with the closing null, so 1 means an empty name.
  const DWORD n = ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (n <= 1) return {};
  std::wstring name(n, L'\0');
  ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), n);
  // Drops the closing null, which would make the comparison with the publisher fail.
  name.resize(n - 1);
  return name;
}

}  // namespace

bool authenticode_check::signed_by(const std::string& path, const std::string& publisher, std::string& error) {
  const std::wstring file = win::widen(path);
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  // Only the pointer is kept, so `file` has to live until the closing call.
  file_info.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  bool ok = false;
  if (status != ERROR_SUCCESS) {
    error = trust_failure(status);
  } else {
    const std::wstring name = signer_name(data.hWVTStateData);
    // An empty name is refused first, or it would match an empty publisher.
    ok = !name.empty() && name == win::widen(publisher);
    if (!ok)
      error = name.empty() ? "the file's code signature names no signer"
                           : "the file is signed by " + win::narrow(name) + ", not by " + publisher;
  }
  // Runs for a failed check too, as the state is allocated either way.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return ok;
}

}  // namespace zr
