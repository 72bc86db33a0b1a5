// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform_services.hpp"

#include "platform/fine_timer.hpp"
#include "platform/hid_backend.hpp"
#include "platform/http_client.hpp"
#include "platform/linux/hidapi_backend.hpp"
#include "platform/linux/http_curl.hpp"
#include "platform/linux/md5_openssl.hpp"
#include "platform/linux/sha256_openssl.hpp"
#include "platform/linux/signature_openssl.hpp"
#include "platform/opener.hpp"
#include "platform/signature.hpp"
#include "platform/time_zone.hpp"
#include "platform/volumes.hpp"

namespace zr {

// Installs the Linux implementations of the platform's replaceable services. The objects made here
// are function-local statics, because the setters take bare addresses that must stay valid after
// this function returns. The OpenSSL digests go in only when usable() says the fetch worked;
// otherwise the provider already set stays, which is the portable one by default.
void install_platform_services() {
  static hidapi_backend hid;
  set_hid_backend(&hid);
  static openssl_md5_provider md5;
  if (md5.usable()) set_md5_provider(&md5);
  static openssl_sha256_provider sha;
  if (sha.usable()) set_sha256_provider(&sha);
  set_timer_precision(&system_timer_precision());
  set_time_zone_source(&system_time_zone_source());
  set_volume_service(&system_volume_service());
  set_file_opener(&system_file_opener());
  static curl_http_client http;
  set_http_client(&http);
  static openssl_signature_verifier signatures;
  set_signature_verifier(&signatures);
}

}  // namespace zr
