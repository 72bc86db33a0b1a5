/*
 * Reports what a firmware container holds and whether it is intact. run_inspect has
 * verify_container_file judge the file, then reads the bytes itself and lets inspect_bytes decode
 * them into one inspection value, which print_text or to_json turns into output. The verdict and
 * exit status come from the verify result, not from the per-block checks, so a damaged container
 * is still shown as far as it can be decoded. The file version 1 code is negative yet counts as
 * intact throughout.
 */
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "device/result_codes.hpp"
#include "fwpack.hpp"
#include "platform/input_file.hpp"
#include "procedures/container.hpp"

namespace zr::fwpack {

namespace {

using json = nlohmann::json;

// The fewest blocks an update procedure reads: the ZR-V2 family without a mesh module and
// the block-versioned families take one; the families that also accept a container without
// magic (classic and ZR) take two.
constexpr std::int32_t kFewestBlocks = 1;
constexpr std::int32_t kFewestBlocksWithoutMagic = 2;

// Why no update procedure could use an intact container, or the empty text.
std::string unusable_reason(const container_header& h) {
  // The count is signed, so a negative one ends here together with 0.
  if (h.block_count < kFewestBlocks)
    return "it has no blocks, and every update procedure needs at least " + std::to_string(kFewestBlocks);
  // A count of 1 passes with the current magic but gives this reason without it.
  if (h.magic != kContainerMagic && h.block_count < kFewestBlocksWithoutMagic)
    return "without magic only the classic and ZR procedures take it, and they need " +
           std::to_string(kFewestBlocksWithoutMagic) + " blocks";
  return {};
}

std::string hex_digest(const md5_digest& d) {
  std::string s;
  char two[3];
  for (auto b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

// The buffer holds "0x", eight digits and the terminator; 0x5A21 becomes 0x00005A21.
std::string hex32(std::uint32_t v) {
  char buf[11];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// One table row. When entry_complete is false the entry was never decoded, so the printers must
// test that flag before using its fields. status points at string literals, so copies of the row
// stay valid.
struct block_view {
  block_entry entry;
  bool entry_complete = true;  // the file holds the whole entry
  const char* status = "ok";   // ok, mismatch, outside, missing
};

// Everything the two printers need. header has meaning only when has_header is set, and result is
// the verify outcome: the product_id field when not negative, otherwise an error code.
struct inspection {
  std::uint64_t size = 0;
  bool has_header = false;
  container_header header;
  std::vector<block_view> blocks;
  std::vector<extended_record> records;  // present when the blocks leave room for them
  int result = 0;
};

// Decodes independently of result, which is only carried along for the printers. Each early return
// leaves the vectors empty, and the printers then show no rows.
inspection inspect_bytes(const std::vector<std::uint8_t>& bytes, int result) {
  inspection in;
  in.size = bytes.size();
  in.result = result;
  if (read_container_header_memory(bytes.data(), bytes.size(), in.header) != kOk) return in;
  in.has_header = true;
  // Must come before the cast below, which would turn a negative count into a huge unsigned one.
  if (in.header.block_count <= 0) return in;
  const auto n = static_cast<std::uint64_t>(in.header.block_count);
  // Counts whole entries only, since the division drops a partial one. With 1000000 declared and 3
  // held, four rows result: three decoded and one marked missing.
  const std::uint64_t held = (bytes.size() - kContainerHeaderSize) / kBlockEntrySize;
  // Entries the file lacks are listed once as missing rather than millions of times.
  const std::uint64_t shown = n <= held ? n : held + 1;
  // Starts at the largest value so that the first decoded offset replaces it; it ends as the
  // lowest data offset, blocks outside the file included.
  std::uint64_t first_data = ~std::uint64_t{0};
  for (std::uint64_t i = 0; i < shown; ++i) {
    block_view v;
    if (i < held) {
      v.entry = decode_block_entry(bytes.data() + block_entry_offset(i));
      // A null span means the range does not lie in the file, so it is tested before hashing.
      const std::uint8_t* span = container_span(bytes.data(), bytes.size(), v.entry.offset, v.entry.length);
      if (span == nullptr) {
        v.status = "outside";
      } else if (md5(span, v.entry.length) != v.entry.digest) {
        v.status = "mismatch";
      }
      if (v.entry.offset < first_data) first_data = v.entry.offset;
    } else {
      v.entry_complete = false;
      v.status = "missing";
    }
    in.blocks.push_back(v);
  }
  // extended_record_offset(n, n) is where the table ends: with 2 blocks, where a third record
  // would start. The table is read only if every entry was seen, no block data begins before that
  // point and the file reaches it.
  if (n <= held && first_data >= extended_record_offset(n, n) && bytes.size() >= extended_record_offset(n, n)) {
    in.records.resize(static_cast<std::size_t>(n));
    // A failed read drops all records, so half-filled ones are never printed.
    if (read_extended_table_memory(bytes.data(), bytes.size(), in.records.data(), static_cast<int>(n)) != kOk)
      in.records.clear();
  }
  return in;
}

const char* magic_text(const container_header& h) {
  if (h.magic == kContainerMagic) return "(current)";
  return h.magic == 0 ? "(none: file version 1)" : "(not the current magic: file version 1)";
}

// Prints the decoded content only; run_inspect adds the result and usable lines afterwards.
void print_text(const std::string& path, const inspection& in, std::ostream& out) {
  out << "file:        " << path << " (" << in.size << " bytes)\n";
  if (!in.has_header) {
    out << "header:      incomplete (" << kContainerHeaderSize << " bytes needed)\n";
    return;
  }
  out << "magic:       " << hex32(in.header.magic) << ' ' << magic_text(in.header) << '\n';
  out << "product_id:  " << hex32(in.header.product_id) << " (the USB product ID it is made for)\n";
  out << "blocks:      " << in.header.block_count << '\n';
  if (!in.blocks.empty()) {
    out << "\nblock  offset      length      md5                               check\n";
    char line[160];
    for (std::size_t i = 0; i < in.blocks.size(); ++i) {
      const block_view& b = in.blocks[i];
      if (!b.entry_complete) {
        // The row index is also the first missing entry: with 10 declared and 3 held, row 3 says
        // entries 3 to 9 are missing.
        std::snprintf(line, sizeof line, "%-5zu  (entries %zu to %d are missing)\n", i, i, in.header.block_count - 1);
      } else {
        std::snprintf(line, sizeof line, "%-5zu  %s  %-10u  %s  %s\n", i, hex32(b.entry.offset).c_str(), b.entry.length,
                      hex_digest(b.entry.digest).c_str(), b.status);
      }
      out << line;
    }
  }
  if (!in.records.empty()) {
    out << "\nrecord  type         check  version                  file name\n";
    char line[400];
    for (std::size_t i = 0; i < in.records.size(); ++i) {
      const extended_record& r = in.records[i];
      const std::string version = std::to_string(r.major) + "." + std::to_string(r.minor) + "." +
                                  std::to_string(r.kind) + "." + std::to_string(r.third) + "." +
                                  std::to_string(r.build);
      // Only the value 1 prints as yes; the JSON output gives the raw number instead.
      std::snprintf(line, sizeof line, "%-6zu  %-11d  %-5s  %-23s  %s", i, r.block_type,
                    r.version_check == 1 ? "yes" : "no", version.c_str(), r.file_name.c_str());
      std::string text = line;
      // An empty file name would leave the version column's padding at the end of the row.
      text.erase(text.find_last_not_of(' ') + 1);
      out << text << '\n';
    }
  }
}

// The set of keys depends on the input: without a header only those up to "valid" are written, and
// "blocks_missing" appears only when entries are lacking.
json to_json(const std::string& path, const inspection& in) {
  json j;
  j["file"] = path;
  j["size"] = in.size;
  j["result"] = in.result;
  j["result_text"] = in.result < 0 ? result_code_text(in.result) : "";
  j["valid"] = in.result >= 0 || in.result == kErrFileVersion1;
  if (!in.has_header) return j;
  j["magic"] = in.header.magic;
  j["magic_current"] = in.header.magic == kContainerMagic;
  j["product_id"] = in.header.product_id;
  // A damaged container gets no "usable" key at all. Valid and usable differ: a file version 1
  // container with one block is valid but not usable.
  if (j["valid"].get<bool>()) {
    const std::string why = unusable_reason(in.header);
    j["usable"] = why.empty();
    if (!why.empty()) j["unusable_reason"] = why;
  }
  j["block_count"] = in.header.block_count;
  j["blocks"] = json::array();
  for (std::size_t i = 0; i < in.blocks.size(); ++i) {
    const block_view& b = in.blocks[i];
    if (!b.entry_complete) {
      // The missing row is always the last, so its index equals the number of entries held: 10
      // declared and 3 held gives 7.
      j["blocks_missing"] = static_cast<std::int64_t>(in.header.block_count) - static_cast<std::int64_t>(i);
      break;
    }
    j["blocks"].push_back({{"index", i},
                           {"offset", b.entry.offset},
                           {"length", b.entry.length},
                           {"md5", hex_digest(b.entry.digest)},
                           {"check", b.status}});
  }
  j["extended"] = json::array();
  for (const extended_record& r : in.records)
    j["extended"].push_back({{"type", r.block_type},
                             {"version_check", r.version_check},
                             {"offset", r.offset},
                             {"length", r.length},
                             {"version", {r.major, r.minor, r.kind, r.third, r.build}},
                             {"file_name", r.file_name}});
  return j;
}

}  // namespace

int run_inspect(const std::string& path, bool json_output, std::ostream& out, std::ostream& err) {
  const int result = verify_container_file(path.c_str());
  // Only this code stops the report early; other verify errors continue so that the damage can be
  // shown.
  if (result == kErrFileNotFound) {
    err << "zr-fwpack: cannot open " << path << ": " << result << ' ' << result_code_text(result) << '\n';
    return kExitFailure;
  }
  // Bounded from the size alone: a device, a FIFO or an oversized file is never read.
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!read_input_file(path, kContainerSizeLimit, "the 256 MiB a container may hold", bytes, error)) {
    err << "zr-fwpack: " << error << '\n';
    return kExitFailure;
  }
  const inspection view = inspect_bytes(bytes, result);
  if (json_output) {
    out << to_json(path, view).dump(2) << '\n';
  } else {
    print_text(path, view, out);
    out << '\n';
    // A non-negative result is the product_id itself, so 23073 prints as 0x00005A21. Other
    // failures get no result line here and are reported on err at the end.
    if (result >= 0)
      out << "result:      valid, product_id field " << hex32(static_cast<std::uint32_t>(result)) << '\n';
    else if (result == kErrFileVersion1)
      out << "result:      intact, file version 1 (" << result << ' ' << result_code_text(result) << ")\n";
    if (view.has_header && (result >= 0 || result == kErrFileVersion1)) {
      const std::string why = unusable_reason(view.header);
      if (!why.empty()) out << "usable:      no update procedure can use it: " << why << '\n';
    }
  }
  // Usability does not affect the status: an intact container that no procedure can use still
  // exits with 0.
  if (result >= 0 || result == kErrFileVersion1) return kExitOk;
  err << "zr-fwpack: invalid container: " << result << ' ' << result_code_text(result) << '\n';
  return kExitFailure;
}

}  // namespace zr::fwpack
