// SPDX-License-Identifier: GPL-3.0-or-later
// The socket headers before <windows.h>, for the address parsers.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <wincrypt.h>

#include "platform/windows/http_certificate.hpp"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zr::win {

namespace {

struct store_closer {
  void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
using unique_store = std::unique_ptr<void, store_closer>;

struct chain_freer {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { ::CertFreeCertificateChain(chain); }
};

// At most this much of a CA file is read: a bundle is a few hundred KiB.
constexpr long kMaxCaFileBytes = 4L << 20;

bool read_file(const std::wstring& path, std::string& out) {
  FILE* f = ::_wfopen(path.c_str(), L"rb");
  if (!f) return false;
  char buffer[16384];
  std::size_t n = 0;
  bool ok = true;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    out.append(buffer, n);
    if (out.size() > static_cast<std::size_t>(kMaxCaFileBytes)) {
      ok = false;
      break;
    }
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

// The certificates of a PEM file in a memory store; null when it holds none.
unique_store load_ca_file(const std::wstring& path) {
  std::string text;
  if (!read_file(path, text)) return nullptr;
  unique_store store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) return nullptr;
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    const std::size_t stop = text.find(kEnd, at);
    if (stop == std::string::npos) break;
    const std::size_t size = stop + kEnd.size() - at;
    DWORD der_size = 0;
    if (::CryptStringToBinaryA(text.data() + at, static_cast<DWORD>(size), CRYPT_STRING_BASE64HEADER, nullptr,
                               &der_size, nullptr, nullptr) &&
        der_size > 0) {
      std::vector<BYTE> der(der_size);
      if (::CryptStringToBinaryA(text.data() + at, static_cast<DWORD>(size), CRYPT_STRING_BASE64HEADER, der.data(),
                                 &der_size, nullptr, nullptr) &&
          ::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), der_size,
                                             CERT_STORE_ADD_USE_EXISTING, nullptr))
        ++added;
    }
    at = stop + kEnd.size();
  }
  return added > 0 ? std::move(store) : nullptr;
}

bool same_certificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  return a->cbCertEncoded == b->cbCertEncoded && std::memcmp(a->pbCertEncoded, b->pbCertEncoded, a->cbCertEncoded) == 0;
}

bool in_store(HCERTSTORE store, PCCERT_CONTEXT cert) {
  PCCERT_CONTEXT found = nullptr;
  while ((found = ::CertEnumCertificatesInStore(store, found)) != nullptr) {
    if (same_certificate(found, cert)) {
      ::CertFreeCertificateContext(found);
      return true;
    }
  }
  return false;
}

std::wstring lower(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

// A DNS name of the certificate against the host: a "*." may stand for the left-most label
// alone, never for a public suffix's worth ("*.com" needs two labels after the star).
bool dns_name_matches(std::wstring_view pattern, std::wstring_view host) {
  const std::wstring p = lower(pattern);
  const std::wstring h = lower(host);
  if (p == h) return true;
  if (p.size() < 3 || p.compare(0, 2, L"*.") != 0) return false;
  const std::wstring_view suffix = std::wstring_view(p).substr(1);  // ".example.com"
  if (suffix.find(L'.', 1) == std::wstring_view::npos) return false;
  const std::size_t dot = h.find(L'.');
  return dot != std::wstring::npos && dot > 0 && std::wstring_view(h).substr(dot) == suffix;
}

// The host's address bytes when it is an IP address ("[...]" for IPv6).
bool host_address(const std::wstring& host, std::vector<BYTE>& out) {
  IN_ADDR v4{};
  if (::InetPtonW(AF_INET, host.c_str(), &v4) == 1) {
    const auto* b = reinterpret_cast<const BYTE*>(&v4);
    out.assign(b, b + sizeof v4);
    return true;
  }
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']') {
    const std::wstring inner = host.substr(1, host.size() - 2);
    IN6_ADDR v6{};
    if (::InetPtonW(AF_INET6, inner.c_str(), &v6) == 1) {
      const auto* b = reinterpret_cast<const BYTE*>(&v6);
      out.assign(b, b + sizeof v6);
      return true;
    }
  }
  return false;
}

}  // namespace

// The subject alternative names decide; without any DNS name among them, a DNS host may match
// the subject's common name. An IP address matches only an IP address entry.
bool certificate_names_host(server_certificate cert, const std::wstring& host) {
  std::vector<BYTE> address;
  const bool is_address = host_address(host, address);
  bool saw_dns_name = false;
  if (PCERT_EXTENSION ext =
          ::CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension)) {
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData,
                               CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
      return false;
    bool matched = false;
    for (DWORD i = 0; i < names->cAltEntry && !matched; ++i) {
      const CERT_ALT_NAME_ENTRY& e = names->rgAltEntry[i];
      if (e.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
        saw_dns_name = true;
        if (!is_address && e.pwszDNSName) matched = dns_name_matches(e.pwszDNSName, host);
      } else if (e.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && is_address) {
        matched = e.IPAddress.cbData == address.size() &&
                  std::memcmp(e.IPAddress.pbData, address.data(), address.size()) == 0;
      }
    }
    ::LocalFree(names);
    if (matched) return true;
  }
  if (is_address || saw_dns_name) return false;
  wchar_t common_name[256] = {};
  const DWORD n =
      ::CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), common_name, 256);
  return n > 1 && dns_name_matches(common_name, host);
}

certificate_verdict check_server_certificate(server_certificate server, const std::wstring& ca_file,
                                             const std::wstring& host) {
  const unique_store cas = load_ca_file(ca_file);
  if (!cas) return certificate_verdict::bad_ca_file;
  if (!server) return certificate_verdict::untrusted;

  // The chain is built from the file's CAs and what the server sent; its top must be one of
  // the file's CAs, whatever the system's store says of it.
  unique_store extra(::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (!extra || !::CertAddStoreToCollection(extra.get(), cas.get(), 0, 0)) return certificate_verdict::untrusted;
  if (server->hCertStore) ::CertAddStoreToCollection(extra.get(), server->hCertStore, 0, 0);

  LPSTR server_auth = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_auth;
  PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
  if (!::CertGetCertificateChain(nullptr, server, nullptr, extra.get(), &para, 0, nullptr, &raw_chain) || !raw_chain)
    return certificate_verdict::untrusted;
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, chain_freer> chain(raw_chain);
  if (chain->cChain < 1 || chain->rgpChain[0]->cElement < 1) return certificate_verdict::untrusted;

  // A root that only the system does not know is the point of the file; revocation is not asked.
  constexpr DWORD kAccepted =
      CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  if ((simple.TrustStatus.dwErrorStatus & ~kAccepted) != 0) return certificate_verdict::untrusted;
  const PCCERT_CONTEXT top = simple.rgpElement[simple.cElement - 1]->pCertContext;
  if (!(simple.rgpElement[simple.cElement - 1]->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) ||
      !in_store(cas.get(), top))
    return certificate_verdict::untrusted;
  return certificate_names_host(server, host) ? certificate_verdict::trusted : certificate_verdict::untrusted;
}

}  // namespace zr::win
