#include "platform/platform_services.hpp"

#include "platform/hid_backend.hpp"
#include "platform/linux/hidapi_backend.hpp"
#include "platform/linux/md5_openssl.hpp"
#include "platform/time_zone.hpp"

namespace zr {

void install_platform_services() {
  static hidapi_backend hid;
  set_hid_backend(&hid);
  static openssl_md5_provider md5;
  if (md5.usable()) set_md5_provider(&md5);
  set_time_zone_source(&system_time_zone_source());
}

}  // namespace zr
