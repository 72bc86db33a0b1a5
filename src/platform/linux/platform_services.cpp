#include "platform/platform_services.hpp"

#include "platform/hid_backend.hpp"
#include "platform/linux/hidapi_backend.hpp"

namespace zr {

void install_platform_services() {
  static hidapi_backend hid;
  set_hid_backend(&hid);
}

}  // namespace zr
