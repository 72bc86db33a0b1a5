// SPDX-License-Identifier: GPL-3.0-or-later
// zr-updater for Windows, so far its screenshot mode: every screen and popup of the demo states
// drawn by GDI+ into DIR/<name>.png, with the drawing's calls in DIR/<name>.draw
// (--fixed-metrics: laid out with the text measures the recorded references were made with).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/wide_text.hpp"
#include "screens/demo_states.hpp"
#include "screens/design.hpp"
#include "screens/recording_canvas.hpp"
#include "ui_win32/gdi_canvas.hpp"
#include "ui_win32/windows.hpp"

namespace {

using namespace zr::ui;
using namespace zr::ui::win32;

// Every call to both canvases: the picture and the list of what made it.
class tee_canvas final : public canvas {
 public:
  // Both canvases are held by reference and must outlive this one. The overrides below pass the
  // same arguments to a first and then to b, so the recording has the calls in the order in which
  // they reached the bitmap.
  tee_canvas(canvas& a, canvas& b) : a_(a), b_(b) {}
  void fill_rect(const rect& r, colour c) override { a_.fill_rect(r, c), b_.fill_rect(r, c); }
  void outline_rect(const rect& r, colour c) override { a_.outline_rect(r, c), b_.outline_rect(r, c); }
  void rounded_rect(const rectf& r, double radius, colour fill, colour pen, double pen_width) override {
    a_.rounded_rect(r, radius, fill, pen, pen_width);
    b_.rounded_rect(r, radius, fill, pen, pen_width);
  }
  void polyline(std::span<const point> points, colour pen, double width) override {
    a_.polyline(points, pen, width);
    b_.polyline(points, pen, width);
  }
  void draw_picture(picture p, const rect& dest, double degrees) override {
    a_.draw_picture(p, dest, degrees);
    b_.draw_picture(p, dest, degrees);
  }
  void draw_text(const rect& r, const text_style& style, std::string_view utf8) override {
    a_.draw_text(r, style, utf8);
    b_.draw_text(r, style, utf8);
  }
  // Push and pop go to both canvases; forwarding one of them to a single canvas would leave the
  // two clip stacks at different depths.
  void push_clip(const rect& r) override { a_.push_clip(r), b_.push_clip(r); }
  void pop_clip() override { a_.pop_clip(), b_.pop_clip(); }

 private:
  canvas& a_;
  canvas& b_;
};

bool save_png(Gdiplus::Bitmap& bitmap, const std::wstring& path) {
  // The PNG encoder's class ID, the same on every Windows.
  const CLSID png{0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

std::wstring folder_of_program() {
  // Windows paths end below 32768 characters, so the name fits whole. If the call fails, n is 0,
  // no slash is found and the result is the current folder; C:\tools\zr.exe gives C:\tools.
  std::vector<wchar_t> path(32768);
  const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring p(path.data(), n);
  const std::size_t slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : p.substr(0, slash);
}

// How many states were written, or -1.
// With fixed_measures, the text measures of the recorded references instead of GDI+'s.
int write_screenshots(const std::wstring& dir, double scale, bool fixed_measures) {
  ::CreateDirectoryW(dir.c_str(), nullptr);
  // The fonts, the fixed measures and this global get the same factor before the first state is
  // laid out.
  g_scale = scale;
  font_registry fonts;
  fonts.set_scale(scale);
  fonts.register_program_fonts(folder_of_program() + L"\\font");
  gdi_text_metrics gdi_metrics(fonts);
  fixed_metrics fixed(scale);
  // The cast gives both branches the type text_metrics; without it the two classes have no common
  // type and the expression does not compile.
  text_metrics& metrics = fixed_measures ? static_cast<text_metrics&>(fixed) : gdi_metrics;
  picture_cache pictures;
  int n = 0;
  for (const demo_state& s : demo_states()) {
    // Buffer and recording are new for each state, so nothing drawn for one shows in the next. The
    // fonts and decoded pictures outside the loop are shared.
    back_buffer buffer(scaled(kDesignWidth), scaled(kDesignHeight));
    if (!buffer.ok()) return -1;
    recording_canvas record;
    {
      // This scope closes before save_png, so the canvas on the bitmap is gone when the bitmap is
      // read.
      gdi_canvas gdi(buffer.bitmap(), fonts, pictures);
      tee_canvas both(gdi, record);
      s.draw(both, metrics);
    }
    const std::wstring base = dir + L"\\" + zr::win::widen(s.name);
    if (!save_png(buffer.bitmap(), base + L".png")) return -1;
    // Binary mode keeps line ends as record.text() has them, without a carriage return added on
    // Windows.
    std::ofstream list(std::filesystem::path(base + L".draw"), std::ios::binary);
    list << record.text();
    if (!list) return -1;
    ++n;
  }
  return n;
}

int fail(const std::wstring& text) {
  std::fputws((text + L"\n").c_str(), stderr);
  return 2;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::wstring dir;
  double scale = 1.0;
  bool fixed_measures = false;
  for (int i = 1; argv && i < argc; ++i) {
    const std::wstring a = argv[i];
    // An option that lacks its value fails the i + 1 test and ends in the usage message.
    if (a == L"--screenshots" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == L"--fixed-metrics") {
      fixed_measures = true;
    } else if (a == L"--scale" && i + 1 < argc) {
      scale = std::wcstod(argv[++i], nullptr);
      // Written as a negated range so that NaN is refused too. Text that is no number parses as 0
      // and fails the lower limit.
      if (!(scale >= 0.25 && scale <= 8)) return fail(L"zr-updater: --scale takes 0.25 to 8");
    } else {
      return fail(L"usage: zr-updater --screenshots DIR [--scale S] [--fixed-metrics]");
    }
  }
  if (argv) ::LocalFree(argv);
  if (dir.empty()) return fail(L"usage: zr-updater --screenshots DIR [--scale S] [--fixed-metrics]");
  // The session must outlive the GDI+ objects, which are all local to write_screenshots.
  gdiplus_session gdiplus;
  if (!gdiplus.ok()) return fail(L"GDI+ 초기화 실패");
  const int n = write_screenshots(dir, scale, fixed_measures);
  if (n < 0) return fail(L"zr-updater: cannot write the screenshots into " + dir);
  return 0;
}
