// SPDX-License-Identifier: GPL-3.0-or-later
#include "traces/trace_recorder.hpp"

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "catalogue/catalogue.hpp"
#include "catalogue/registry.hpp"
#include "emulator/bus.hpp"
#include "emulator/camera_volume.hpp"
#include "emulator/demo/demo.hpp"
#include "emulator/demo/families.hpp"
#include "platform/clock.hpp"
#include "platform/hid_backend.hpp"
#include "platform/log.hpp"
#include "platform/sha256.hpp"
#include "platform/volumes.hpp"
#include "procedures/container.hpp"
#include "procedures/container_writer.hpp"
#include "procedures/device_handler.hpp"

namespace zr::traces {

namespace {

// The product each key is traced with: the demo's own product of that key (the built-in
// catalogue's, else the first of the sample products file), else a fixed one. hd_42 and hd_43
// have no demo row: their readers ask the long-framing headset of the classic row, plugged under
// their own product ID (it answers their version command with its binary version bytes).
struct key_product {
  std::string_view key;
  std::uint16_t product_id;
  std::string_view name;
  // Same as key in every row but the last two. make_trace takes the devices, the container and the
  // image size from this key's demo row, while the readers come from the handler of key itself.
  std::string_view device_key;  // the key whose demo row plugs the devices
};

// The extent is written out: a row too many does not compile, but a row too few leaves an empty
// entry at the end, so change the number together with the rows.
constexpr std::array<key_product, 43> kProducts{{
    {"hd_01", 0x4220, "TWINCHIP01", "hd_01"},    {"hd_02", 0x3110, "MESHLINK02", "hd_02"},
    {"hd_03", 0x5410, "ZR1", "hd_03"},           {"hd_04", 0x3211, "VOICEMESH04", "hd_04"},
    {"hd_05", 0x3215, "VOICEMESH05", "hd_05"},   {"hd_06", 0x3217, "VOICEMESH06", "hd_06"},
    {"hd_07", 0x3210, "REPORTMESH07", "hd_07"},  {"hd_08", 0x3212, "REPORTMESH08", "hd_08"},
    {"hd_09", 0x3213, "REPORTMESH09", "hd_09"},  {"hd_10", 0x3214, "REPORTMESH10", "hd_10"},
    {"hd_11", 0x3216, "REPORTMESH11", "hd_11"},  {"hd_12", 0x3219, "REPORTMESH12", "hd_12"},
    {"hd_13", 0x321A, "REPORTMESH13", "hd_13"},  {"hd_14", 0x5140, "TRAILTALK14", "hd_14"},
    {"hd_15", 0x5420, "RIDGE15", "hd_15"},       {"hd_16", 0x5610, "TRAILTALK16", "hd_16"},
    {"hd_17", 0x5538, "TRAILTALK17", "hd_17"},   {"hd_18", 0x5520, "TRAILTALK18", "hd_18"},
    {"hd_19", 0x4530, "PWXONE19", "hd_19"},      {"hd_20", 0x3150, "MESHRIDER20", "hd_20"},
    {"hd_21", 0x3161, "MESHRIDER21", "hd_21"},   {"hd_22", 0x6500, "MESHRIDER22", "hd_22"},
    {"hd_23", 0x6510, "MESHRIDER23", "hd_23"},   {"hd_24", 0x3380, "CRUISER24", "hd_24"},
    {"hd_25", 0x3350, "ZR1V2", "hd_25"},         {"hd_26", 0x33A0, "CRUISER26", "hd_26"},
    {"hd_27", 0x33B0, "CRUISER27", "hd_27"},     {"hd_28", 0x3280, "COMPANION28", "hd_28"},
    {"hd_29", 0x3281, "COMPANION29", "hd_29"},   {"hd_30", 0x3282, "COMPANION30", "hd_30"},
    {"hd_31", 0x3283, "COMPANION31", "hd_31"},   {"hd_32", 0x3284, "COMPANION32", "hd_32"},
    {"hd_33", 0x321B, "VOICEMESH33", "hd_33"},   {"hd_34", 0x321C, "VOICEMESH34", "hd_34"},
    {"hd_35", 0x4710, "SUMMIT35", "hd_35"},      {"hd_36", 0x4720, "SUMMIT36", "hd_36"},
    {"hd_37", 0x4730, "SUMMITCAM37", "hd_37"},   {"hd_38", 0x4740, "SUMMIT38", "hd_38"},
    {"hd_39", 0x4750, "SUMMITCAM39", "hd_39"},   {"hd_40", 0x4760, "SUMMITCAM40", "hd_40"},
    {"hd_41", 0x5B41, "PROMPTCHECK41", "hd_41"}, {"hd_42", 0x4242, "HD42", "hd_14"},
    {"hd_43", 0x4343, "HD43", "hd_14"},
}};

// The demo faults a direct call of the procedure can meet: those of the devices and of the
// container. The faults of the firmware server and of the updater's own list never reach it.
constexpr std::array<std::string_view, 13> kProcedureFaults{"busy",
                                                            "silence",
                                                            "disconnect",
                                                            "chunk-refused",
                                                            "image-refused",
                                                            "apply-failed",
                                                            "never-returns",
                                                            "old-version",
                                                            "voice-trigger-not-loaded",
                                                            "secondary-kept-version",
                                                            "no-headset",
                                                            "corrupt-container",
                                                            "other-product-container"};

// Image sizes: large enough for the faults at chunk or command 40 to strike in every family,
// and no larger, since every byte sent is in the trace. The families that send short chunks
// (about 60 bytes) need far less than the others, whose commands carry about 1 KB.
struct family_size {
  std::string_view family;
  std::size_t firmware_bytes;
};
// At about 60 bytes a chunk, 3000 bytes make some 50 chunks, enough to pass chunk 40.
constexpr std::array<family_size, 2> kShortChunkFamilies{
    {{"block-versioned", 3000}, {"block-versioned with camera", 3000}}};
// 43008 bytes, or about 42 commands of 1 KB: just past command 40. A smaller image could end
// before a fault placed there strikes.
constexpr std::size_t kLongFirmwareBytes = 42 * 1024;
constexpr std::size_t kPromptBytes = 1100;

// The name must match the demo row's exactly; a family missing from the table gets the long size,
// which in a short-chunk family would only make the trace much longer.
std::size_t firmware_bytes_of(std::string_view family) {
  for (const family_size& f : kShortChunkFamilies)
    if (f.family == family) return f.firmware_bytes;
  return kLongFirmwareBytes;
}

// Goes into the container's spec alone; the emulated headset keeps the product ID of its kProducts
// row, so the two disagree. No row may use this value, or the fault would vanish for that key.
constexpr std::uint16_t kOtherProduct = 0x5999;  // the demo's "other-product-container"

// The result points into the constant table, so it stays valid for the whole run; an unknown key
// gives null, which both callers check for.
const key_product* product_of(std::string_view key) {
  for (const key_product& p : kProducts)
    if (p.key == key) return &p;
  return nullptr;
}

bool procedure_fault(std::string_view name) {
  return std::find(kProcedureFaults.begin(), kProcedureFaults.end(), name) != kProcedureFaults.end();
}

// The mask keeps the width at four digits, so the text is 6 characters and its terminator and fits
// the buffer: 0x4220 gives "0x4220", 1 gives "0x0001".
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", v & 0xFFFFu);
  return buf;
}

// High digit first and no separators: the bytes 0x01 0x5A become "015a", so the length of the text
// is twice the byte count.
std::string hex_bytes(const std::uint8_t* data, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0xF];
  }
  return out;
}

// Quoted, with every byte outside printable ASCII escaped, so that one event stays one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xE9 would be negative and %02x would print it as
    // ffffffe9; the cast gives \xe9.
    const auto c = static_cast<unsigned char>(ch);
    // The backslash itself is escaped so that the result stays unambiguous: a newline is written
    // \n, while a backslash followed by the letter n is written \\n.
    if (c == '\\' || c == '"') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The lines of one trace, each stamped with the virtual time since the trace began. The
// camera disk's directory, which differs from run to run, is written as <camera>.
class trace_log {
 public:
  explicit trace_log(clock_source& clock) : clock_(clock), start_(clock.now_ms()) {}
  // Sets the root without taking the mutex, and event() reads it the same way, so call this before
  // another thread can log. make_trace does it before the devices are built.
  void set_camera_root(std::string root) { camera_root_ = std::move(root); }

  void event(const std::string& text) {
    std::string line = "@" + std::to_string(clock_.now_ms() - start_) + " " + text;
    // The check is needed: an empty root is found at every position, and the loop would insert
    // <camera> without end. The root stays empty for families that have no camera disk.
    if (!camera_root_.empty())
      for (std::size_t at = line.find(camera_root_); at != std::string::npos; at = line.find(camera_root_, at))
        line.replace(at, camera_root_.size(), "<camera>");
    // The line is complete before the lock is taken, so text and newline go in together and lines
    // from two threads cannot mix.
    const std::lock_guard<std::mutex> lock(mutex_);
    text_ += line;
    text_ += '\n';
  }
  // Adds a line with no time stamp and no replacement of the camera root, so the text must not
  // hold that path or anything else that changes between runs.
  void plain(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_ += text;
    text_ += '\n';
  }
  std::string text() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  clock_source& clock_;
  std::int64_t start_;
  std::string camera_root_;
  mutable std::mutex mutex_;
  std::string text_;
};

// Turns what the program logs into trace events, so log lines and bus calls stand in one sequence.
// The channel is kept as a pointer and must outlive the sink; make_trace passes literals.
class trace_sink final : public log_sink {
 public:
  trace_sink(trace_log& log, const char* channel) : log_(log), channel_(channel) {}
  // A text written without a flush is marked with a plus: "abc" on the log channel gives log+
  // "abc", and with a flush log "abc".
  void write(std::string_view text, bool flush) override {
    log_.event(std::string(channel_) + (flush ? " " : "+ ") + quoted(text));
  }

 private:
  trace_log& log_;
  const char* channel_;
};

// Every call the procedures make on the bus, with its bytes and result. Handles are named by
// the order in which they were opened, never by their address.
class trace_hid final : public hid_backend {
 public:
  // Each method calls the inner backend first and logs afterwards, so the stamp is the virtual
  // time at which the call returned, including any time it spent waiting.
  trace_hid(hid_backend& inner, trace_log& log) : inner_(inner), log_(log) {}

  // The interfaces are listed in the order the inner backend gave them, so a change of that order
  // alone changes the trace.
  std::vector<hid_interface_info> enumerate(std::uint16_t vendor_id, std::uint16_t product_id) override {
    std::vector<hid_interface_info> list = inner_.enumerate(vendor_id, product_id);
    std::string text = "enumerate " + hex4(vendor_id) + " " + hex4(product_id) + " -> " + std::to_string(list.size());
    for (const hid_interface_info& i : list)
      text += " [" + i.path + " " + hex4(i.vendor_id) + ":" + hex4(i.product_id) + " " + hex4(i.usage_page) + ":" +
              hex4(i.usage) + "]";
    log_.event(text);
    return list;
  }
  hid_handle open(const std::string& path) override {
    hid_handle h = inner_.open(path);
    std::string name = "null";
    // A refused open takes no number: success, failure, success are logged as h1, null, h2.
    if (h) {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Entries stay here after a close. Removing one would shift the numbers of the handles after
      // it.
      handles_.push_back(h);
      name = "h" + std::to_string(handles_.size());
    }
    log_.event("open " + path + " -> " + name);
    return h;
  }
  void close(hid_handle h) override {
    // The name is looked up before the close, since afterwards an open on another thread could be
    // given the same value, and this line would then carry the newer handle's number.
    const std::string name = name_of(h);
    inner_.close(h);
    log_.event("close " + name);
  }
  int write(hid_handle h, const std::uint8_t* data, std::size_t len) override {
    const int r = inner_.write(h, data, len);
    log_.event("write " + name_of(h) + " " + hex_bytes(data, len) + " -> " + std::to_string(r));
    return r;
  }
  int read(hid_handle h, std::uint8_t* buf, std::size_t len, int timeout_ms) override {
    // The bytes are logged only for a positive result, and only as many as it counts; the rest of
    // the buffer was not filled by this call.
    const int r = inner_.read(h, buf, len, timeout_ms);
    log_.event("read " + name_of(h) + " " + std::to_string(len) + " " + std::to_string(timeout_ms) + " -> " +
               std::to_string(r) + (r > 0 ? " " + hex_bytes(buf, static_cast<std::size_t>(r)) : ""));
    return r;
  }
  int set_output_report(hid_handle h, const std::uint8_t* data, std::size_t len) override {
    const int r = inner_.set_output_report(h, data, len);
    log_.event("set_output_report " + name_of(h) + " " + hex_bytes(data, len) + " -> " + std::to_string(r));
    return r;
  }
  int get_input_report(hid_handle h, std::uint8_t* buf, std::size_t len) override {
    // The first byte is copied before the call because the answer goes into the same buffer and
    // may overwrite it. With a length of 0 the buffer is not touched.
    const std::string asked = len > 0 ? hex_bytes(buf, 1) : "";
    const int r = inner_.get_input_report(h, buf, len);
    log_.event("get_input_report " + name_of(h) + " " + asked + " " + std::to_string(len) + " -> " + std::to_string(r) +
               (r > 0 ? " " + hex_bytes(buf, static_cast<std::size_t>(r)) : ""));
    return r;
  }
  void flush_input(hid_handle h) override {
    inner_.flush_input(h);
    log_.event("flush_input " + name_of(h));
  }

 private:
  // With handles A, B and then A again in the list, A is named h3. It takes the mutex, which is
  // not recursive, so do not call it with the mutex held.
  std::string name_of(hid_handle h) {
    if (!h) return "null";
    const std::lock_guard<std::mutex> lock(mutex_);
    // The latest handle with this value: a closed handle's value may come back.
    for (std::size_t i = handles_.size(); i > 0; --i)
      if (handles_[i - 1] == h) return "h" + std::to_string(i);
    // The handle was not opened through this object.
    return "unknown";
  }

  hid_backend& inner_;
  trace_log& log_;
  // Guards handles_ alone and is released before each call to the log, so it is not held together
  // with the log's own mutex.
  std::mutex mutex_;
  std::vector<hid_handle> handles_;
};

// All five fields are kept, so that a difference in any of them shows: major 1, minor 2, kind 0,
// third 0, build 5 gives "1.2.0.0.5".
std::string version_text(const emu::version_bytes& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.kind) + "." +
         std::to_string(v.third) + "." + std::to_string(v.build);
}

// Runs the handler's readers in a fixed order against the backend installed at the time. A reader
// the handler lacks still gets a line, so a reader added or removed later changes the trace.
void run_readers(const device_handler& handler, std::uint16_t product_id, trace_log& log) {
  struct slot {
    const char* name;
    text_reader_fn fn;
    int size;
  };
  const std::array<slot, 5> slots{{{"read_model_name", handler.read_model_name, kModelNameBufferSize},
                                   {"read_version", handler.read_version, kTextSlotBufferSize},
                                   {"read_bt_version", handler.read_bt_version, kTextSlotBufferSize},
                                   {"read_module_version", handler.read_module_version, kTextSlotBufferSize},
                                   {"read_bt_address", handler.read_bt_address, kTextSlotBufferSize}}};
  for (const slot& s : slots) {
    if (!s.fn) {
      log.event(std::string(s.name) + " none");
      continue;
    }
    // Bus calls logged between this line and the result line belong to this reader.
    log.event(std::string(s.name) + " begin");
    // Zero-filled, so a reader that fails without writing anything is logged as an empty text and
    // not as leftover memory.
    std::vector<char> buf(static_cast<std::size_t>(s.size), '\0');
    const int r = s.fn(product_id, buf.data(), s.size);
    // Ends the text inside the buffer even if the reader filled it to the last byte; quoted()
    // reads up to the terminator.
    buf.back() = '\0';
    log.event(std::string(s.name) + " -> " + std::to_string(r) + " " + quoted(buf.data()));
  }
}

// A fresh, empty directory for a camera family's disk; removed when the run ends.
class camera_dir {
 public:
  camera_dir() {
    // The process ID keeps parallel runs apart and the counter the disks of one run, for example
    // zr-traces-1234-0 and zr-traces-1234-1. The counter has no lock, so create these objects on
    // one thread at a time.
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("zr-traces-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)) / "camera";
    std::error_code ec;
    // Process IDs come round again, so a run that ended abruptly may have left a folder with this
    // name, and its files would show up in the trace.
    std::filesystem::remove_all(root_.parent_path(), ec);
    // Makes the missing parents as well, so the root itself comes into being here.
    std::filesystem::create_directories(root_ / "DCIM", ec);
  }
  ~camera_dir() {
    // The error is dropped on purpose: the throwing form of remove_all would end the program if it
    // failed inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_.parent_path(), ec);
  }
  // A copy would share the directory, and the first of the two to be destroyed would delete it
  // under the other.
  camera_dir(const camera_dir&) = delete;
  camera_dir& operator=(const camera_dir&) = delete;
  std::string root() const { return root_.string(); }
  // Each file on the disk, in name order: its path on the disk, size and digest.
  std::vector<std::string> files() const {
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Relative to the root and with forward slashes, so neither the temporary folder nor the
      // platform's separator gets into the trace.
      const std::string name = std::filesystem::relative(it->path(), root_).generic_string();
      // What is not a regular file, such as a directory, is listed by name with a slash ("DCIM/"),
      // so empty directories show too.
      if (!it->is_regular_file()) {
        lines.push_back(name + "/");
        continue;
      }
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      lines.push_back(name + " " + std::to_string(bytes.size()) + " bytes sha256 " +
                      sha256_hex(bytes.data(), bytes.size()));
    }
    // The directory iterator gives entries in an unspecified order; without the sort, equal disks
    // could give different traces.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

 private:
  // One level below the run's own folder. The constructor and destructor remove the parent, so
  // this must keep a parent that belongs to this object alone.
  std::filesystem::path root_;
};

}  // namespace

void prepare_catalogue(const std::string& products_file) {
  static std::once_flag once;
  // The first call decides: a later call does nothing, even with another path. If the load throws,
  // the next call tries again.
  std::call_once(once, [&] { catalogue_testing::load_products_file_from(products_file); });
}

std::vector<std::string> all_keys() {
  std::vector<std::string> keys;
  // Orders count from 1 up to and including kHandlerKeyCount.
  for (int order = 1; order <= kHandlerKeyCount; ++order) keys.emplace_back(handler_key(order));
  return keys;
}

std::vector<trace_case> cases_of_key(const std::string& key) {
  // The clean case comes first and is there for every key, even one whose trace merely says that
  // nothing can answer it.
  std::vector<trace_case> cases{{key, "clean"}};
  const device_handler* handler = handler_for_key(key);
  const demo::demo_family* family = demo::family_for_key(key);
  const key_product* product = product_of(key);
  // Faults are tried only where an update can run. hd_42 and hd_43 have no demo row, so they keep
  // the clean case alone.
  if (!handler || !handler->update_firmware || !family || !product) return cases;
  for (const demo::fault_info& f : demo::fault_catalogue()) {
    const std::string_view name = f.name;
    // Three filters follow: the fault must reach the procedure, the family must not exclude it,
    // and the product must have the part it concerns.
    if (!procedure_fault(name)) continue;
    if (std::find(family->not_offered.begin(), family->not_offered.end(), name) != family->not_offered.end()) continue;
    if (!demo::product_has_fault_part(name, handler, product->product_id)) continue;
    cases.push_back({key, std::string(name)});
  }
  return cases;
}

// Key order, then the order of the demo's fault catalogue. make_traces.cpp writes the manifest in
// this order, so a reordering there changes the manifest even if no trace does.
std::vector<trace_case> all_cases() {
  std::vector<trace_case> cases;
  for (const std::string& key : all_keys())
    for (trace_case& c : cases_of_key(key)) cases.push_back(std::move(c));
  return cases;
}

// Builds the whole scene anew for each call: clock, log, container, devices and bus. Nothing that
// differs between runs may reach the log, since make_traces.cpp calls this twice per case and
// stops if the texts differ. A key that cannot be traced gives a short text saying why, not an
// error.
std::string make_trace(const trace_case& c) {
  virtual_clock clock;
  // The order of these declarations matters: locals are destroyed in reverse, so the guards go
  // before the sinks they install, the sinks before the log, and the log before the clock it
  // reads.
  const scoped_clock clock_guard(clock);
  trace_log log(clock);
  trace_sink log_lines(log, "log");
  trace_sink debug_lines(log, "debug");
  const scoped_log_sink log_guard(log_lines);
  const scoped_debug_sink debug_guard(debug_lines);

  log.plain("trace " + c.key + " " + c.fault);
  const device_handler* handler = handler_for_key(c.key);
  const key_product* product = product_of(c.key);
  if (!handler || !product) {
    log.plain("no handler table or product for this key");
    return log.text();
  }
  const demo::demo_family* family = demo::family_for_key(product->device_key);
  // Differs from handler for hd_42 and hd_43: the devices are set up with the table of hd_14,
  // while the readers under trace are those of c.key.
  const device_handler* device_table = handler_for_key(product->device_key);
  log.plain("product " + hex4(product->product_id) + " " + std::string(product->name));
  if (!family || !family->devices || !family->container) {
    log.plain("no emulated device can answer this key");
    return log.text();
  }
  log.plain("devices of the " + std::string(family->name) + " row (" + std::string(product->device_key) + ")");

  demo::family_setup setup;
  setup.product_id = product->product_id;
  setup.handler = device_table;
  setup.product_name = std::string(product->name);
  // "clean" is the traces' own word; the demo setup gets an empty fault instead.
  setup.fault = c.fault == "clean" ? "" : c.fault;
  setup.firmware_bytes = firmware_bytes_of(family->name);
  setup.prompt_bytes = kPromptBytes;

  container_spec spec = family->container(setup);
  // This fault and the corrupt one are made here, in the container, where make_trace can change
  // the bytes the procedure is given.
  if (c.fault == "other-product-container") spec.product_id = kOtherProduct;
  std::vector<std::uint8_t> container = build_container(spec);
  block_entry first{};
  // Only the first block's entry is read. Its length must not be 0, because the corruption below
  // computes the position of the block's last byte as offset + length - 1.
  if (container.empty() || read_block_table_memory(container.data(), container.size(), &first, 1) < 0 ||
      first.length == 0) {
    log.plain("the container could not be built");
    return log.text();
  }
  // Flips bits in the last byte of the first block after the container is built. XOR with a
  // nonzero value changes any byte, for example 0x00 to 0x5A and 0x5A to 0x00.
  if (c.fault == "corrupt-container") container[first.offset + first.length - 1] ^= 0x5A;
  // Taken after the corruption, so the digest is that of the bytes the update is given.
  log.plain("container " + std::to_string(container.size()) + " bytes sha256 " +
            sha256_hex(container.data(), container.size()));

  // Declared in this order so that the guard goes first, then the volumes, and the directory last,
  // after everything that refers to it.
  std::unique_ptr<camera_dir> disk;
  std::unique_ptr<emu::emulated_volumes> volumes;
  std::unique_ptr<scoped_volume_service> volumes_guard;
  if (family->camera_disk) {
    disk = std::make_unique<camera_dir>();
    // Must come before the first event that could name a file on the disk, or the temporary path
    // would get into the trace.
    log.set_camera_root(disk->root());
    volumes = std::make_unique<emu::emulated_volumes>();
    setup.volumes = volumes.get();
    setup.camera_volume = volumes->add(disk->root(), true, false);
    volumes_guard = std::make_unique<scoped_volume_service>(*volumes);
  }

  // Called once the setup is complete, since the volumes and the camera volume are filled in just
  // above.
  const demo::family_devices devices = family->devices(setup);
  emu::emulated_bus bus;
  // The devices are built in this case too, because the reported version below is read from
  // devices.headset; they are just not plugged in.
  if (c.fault != "no-headset") {
    bus.plug(devices.headset);
    for (const auto& device : devices.beside) bus.plug(device);
  }
  log.plain("plugged " + std::string(c.fault == "no-headset" ? "nothing" : "the headset") + " and " +
            std::to_string(c.fault == "no-headset" ? 0 : devices.beside.size()) + " beside");
  // Wraps the bus for the host's side alone: the plugging above and unplug_all below go to the bus
  // directly and leave no call in the trace.
  trace_hid hid(bus, log);
  {
    const scoped_hid_backend hid_guard(hid);
    log.plain("== readers");
    run_readers(*handler, product->product_id, log);
    // For hd_42 the device key is hd_14, so its trace stops at the readers: the container and
    // devices belong to the other key's row.
    if (handler->update_firmware && c.key == product->device_key) {
      log.plain("== update");
      // Points at the container's own bytes, so the container must stay alive and unchanged in
      // size until the update returns.
      const firmware_source source{nullptr, container.data(), container.size()};
      const int r = handler->update_firmware(product->product_id, &source);
      log.event("update_firmware -> " + std::to_string(r));
      // Asked of the emulated headset itself, not over the bus, so the trace shows what was
      // installed even where the readers get no answer.
      if (family->reported_version)
        log.plain("reported version " + version_text(family->reported_version(*devices.headset)));
      log.plain("== readers after the update");
      run_readers(*handler, product->product_id, log);
    } else {
      log.plain("== no update procedure");
    }
    bus.unplug_all();
  }
  // Listed after the update, so the trace also covers the files left on the disk, by size and
  // digest.
  if (disk) {
    log.plain("== camera disk");
    for (const std::string& line : disk->files()) log.plain(line);
  }
  log.plain("open handles " + std::to_string(bus.open_handles()));
  // The stamp of this last line gives the virtual time of the whole run, including time spent
  // after the last logged call.
  log.event("end");
  return log.text();
}

}  // namespace zr::traces
