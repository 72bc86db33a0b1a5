// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks a server's certificate against the CAs of a PEM file instead of the system's store:
// the chain up to one of the file's CAs (signatures, dates, uses), and the host name.
#include <string>

// <wincrypt.h>'s certificate, declared here so that this header brings in no system header:
// its user need not order <winsock2.h> before <windows.h>.
struct _CERT_CONTEXT;  // NOLINT(bugprone-reserved-identifier): the system header's own name

namespace zr::win {

using server_certificate = const ::_CERT_CONTEXT*;

enum class certificate_verdict { trusted, untrusted, bad_ca_file };

// Whether the certificate is the host's: `host` as the URL names it, a DNS name, a dotted IPv4
// address or a bracketed IPv6 one.
bool certificate_names_host(server_certificate cert, const std::wstring& host);

// `host` as the URL names it: a DNS name, a dotted IPv4 address or a bracketed IPv6 one.
certificate_verdict check_server_certificate(server_certificate server, const std::wstring& ca_file,
                                             const std::wstring& host);

}  // namespace zr::win
