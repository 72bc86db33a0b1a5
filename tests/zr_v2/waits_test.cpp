// The ZR-V2 procedure's fixed waits, read from the virtual time at which its lines are written:
// the time a restarted headset or mesh module is given to leave the bus, and the pause after
// the mesh module is back before mesh mode is switched off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/result_codes.hpp"
#include "emulator/models/zr_v2_headset.hpp"
#include "procedures/fixture.hpp"
#include "procedures/zr_v2_update.hpp"

namespace zr::testing {
namespace {

// Every piece of text the log receives, with the virtual time it was written at.
class timed_log final : public log_sink {
 public:
  void write(std::string_view text, bool) override { pieces.push_back({now_ms(), std::string(text)}); }
  // The time of the first piece at or after `from` whose text starts with `text`; -1 if none.
  std::int64_t time_of(const std::string& text, std::size_t& from) const {
    for (; from < pieces.size(); ++from)
      if (pieces[from].text.rfind(text, 0) == 0) return pieces[from].at;
    return -1;
  }
  struct piece {
    std::int64_t at;
    std::string text;
  };
  std::vector<piece> pieces;
};

class zr_v2_waits : public procedure_test {
 protected:
  timed_log timed;
  scoped_log_sink timed_guard{timed};
};

TEST_F(zr_v2_waits, RestartsGetFiveSecondsAndTheMeshModuleASecondBeforeMeshModeEnds) {
  constexpr std::uint16_t kMeshProduct = 0x3150;
  auto h = plug<emu::zr_v2_headset>(kMeshProduct);
  // Both come back before the drop time is over, so the first poll finds them.
  h->restart_ms = 4'000;
  h->mesh->module_restart_ms = 4'000;
  const auto container = two_image_container(kMeshProduct, pattern(2000, 1), pattern(200, 2));
  auto source = memory_source(container);
  ASSERT_EQ(update_firmware_v2(kMeshProduct, &source), kOk);

  std::size_t at = 0;
  const std::int64_t mesh_apply = timed.time_of("    Applying firmware...", at);
  const std::int64_t mesh_back = timed.time_of("done\n", at);
  const std::int64_t mesh_off = timed.time_of("  Downloading...\n", at);
  const std::int64_t apply = timed.time_of("  Applying firmware...", at);
  const std::int64_t back = timed.time_of("done\n", at);
  ASSERT_GE(mesh_apply, 0);
  ASSERT_GE(back, 0);
  EXPECT_EQ(mesh_back - mesh_apply, 5'000);
  EXPECT_EQ(mesh_off - mesh_back, 1'000);
  EXPECT_EQ(back - apply, 5'000);
}

}  // namespace
}  // namespace zr::testing
