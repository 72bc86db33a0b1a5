// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform_services.hpp"

#include "platform/code_signature.hpp"
#include "platform/fine_timer.hpp"
#include "platform/hid_backend.hpp"
#include "platform/http_client.hpp"
#include "platform/opener.hpp"
#include "platform/time_zone.hpp"
#include "platform/volumes.hpp"
#include "platform/windows/authenticode.hpp"
#include "platform/windows/gcrypt_services.hpp"
#include "platform/windows/hid_windows.hpp"
#include "platform/windows/http_winhttp.hpp"

namespace zr {

// Hands the program its Windows backends by passing addresses to the setters. The objects created
// here are function-level statics, because the setters receive bare pointers that must stay valid
// after this function returns.
void install_platform_services() {
  static windows_hid_backend hid;
  set_hid_backend(&hid);
  static winhttp_client http;
  set_http_client(&http);
  // When gcrypt_ready() says no, the MD5, SHA-256 and signature providers are not constructed and
  // their setters are not called; the remaining services are installed either way.
  if (gcrypt_ready()) {
    static gcrypt_md5_provider md5;
    set_md5_provider(&md5);
    static gcrypt_sha256_provider sha;
    set_sha256_provider(&sha);
    static gcrypt_signature_verifier signatures;
    set_signature_verifier(&signatures);
  }
  set_timer_precision(&system_timer_precision());
  set_time_zone_source(&system_time_zone_source());
  set_volume_service(&system_volume_service());
  set_file_opener(&system_file_opener());
  static authenticode_check code_signatures;
  set_code_signature_check(&code_signatures);
}

}  // namespace zr
