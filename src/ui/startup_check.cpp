#include "ui/startup_check.hpp"

#include "ui/app.hpp"
#include "ui/main_dialog.hpp"

namespace zr::ui {

session start_session(const program_options& options) {
  session s;
  if (options.demo) {
    s.ok = false;
    s.error = "this build has no demo";
  }
  return s;
}

}  // namespace zr::ui
