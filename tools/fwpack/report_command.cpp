// SPDX-License-Identifier: GPL-3.0-or-later
// inspect: the header, every block entry with its digest check and the extended records,
// streamed from the file as they are read. Whatever the header claims, the tool holds one
// piece of the file at a time and the digests run over at most the file's size in all.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "device/result_codes.hpp"
#include "fwpack.hpp"
#include "platform/input_file.hpp"
#include "platform/md5.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"
#include "procedures/container.hpp"

namespace zr::fwpack {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The fewest blocks an update procedure reads: the ZR-V2 family without a mesh module and
// the block-versioned families take one; the families that also accept a container without
// magic (classic and ZR) take two.
constexpr std::int32_t kFewestBlocks = 1;
constexpr std::int32_t kFewestBlocksWithoutMagic = 2;

// Entries, records and block bytes are read in pieces of about this size.
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr std::size_t kEntriesPerPiece = kPieceSize / kBlockEntrySize;
constexpr std::size_t kRecordsPerPiece = kPieceSize / kExtendedRecordSize;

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

// The file, read at given offsets.
class container_reader {
 public:
  bool open(const std::string& path) {
    errno = 0;
    in_.open(utf8_path(path), std::ios::in | std::ios::binary);
    return in_.is_open();
  }
  // Exactly len bytes from offset; false when the file does not hold them.
  bool read(std::uint64_t offset, std::uint8_t* out, std::size_t len) {
    in_.clear();
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) return false;
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(len));
    return in_.gcount() == static_cast<std::streamsize>(len);
  }

 private:
  std::ifstream in_;
};

struct block_view {
  std::uint64_t index = 0;
  block_entry entry;
  const char* status = "ok";  // ok, mismatch, outside, unchecked
};

// What is known before the blocks are read: enough for every line above the block table.
struct inspection {
  std::string path;
  std::uint64_t size = 0;
  bool has_header = false;
  container_header header;
  int result = 0;
  std::string invalid_reason;  // why a container the readers call intact is refused anyway
  std::uint64_t held = 0;      // block entries the file holds, at most the header's count
  bool valid() const { return invalid_reason.empty() && (result >= 0 || result == kErrFileVersion1); }
  std::uint64_t count() const {
    return has_header && header.block_count > 0 ? static_cast<std::uint64_t>(header.block_count) : 0;
  }
  std::uint64_t missing() const { return count() - held; }
};

// What the walk over the block table found.
struct block_walk {
  std::uint64_t first_data = ~std::uint64_t{0};  // the lowest block offset
  std::uint64_t unchecked = 0;
  bool read = true;  // false when the file ended before its table did (it changed)
};

// Calls visit(block_view) for every entry the file holds, in order.
template <class Visit>
block_walk walk_blocks(container_reader& file, const inspection& in, Visit&& visit) {
  block_walk w;
  std::vector<std::uint8_t> piece(std::min<std::uint64_t>(in.held, kEntriesPerPiece) * kBlockEntrySize);
  std::vector<std::uint8_t> bytes;
  auto digest = make_md5_stream();
  // Entries may share bytes: a digest runs only while the blocks hashed so far and this one
  // fit in the file, as a written container's blocks always do.
  std::uint64_t hashed = 0;
  auto check = [&](const block_entry& e) -> const char* {
    if (e.offset > in.size || e.length > in.size - e.offset) return "outside";
    if (e.length > in.size - hashed) return "unchecked";
    hashed += e.length;
    if (e.length != 0 && bytes.empty()) bytes.resize(kPieceSize);
    for (std::uint64_t done = 0; done < e.length;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(e.length - done, kPieceSize));
      if (!file.read(std::uint64_t{e.offset} + done, bytes.data(), n)) {
        (void)digest->finish();
        return "mismatch";
      }
      digest->update(bytes.data(), n);
      done += n;
    }
    return digest->finish() == e.digest ? "ok" : "mismatch";
  };
  for (std::uint64_t first = 0; first < in.held;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(in.held - first, kEntriesPerPiece));
    if (!file.read(block_entry_offset(first), piece.data(), n * kBlockEntrySize)) {
      w.read = false;
      return w;
    }
    for (std::size_t i = 0; i < n; ++i) {
      block_view v;
      v.index = first + i;
      v.entry = decode_block_entry(piece.data() + i * kBlockEntrySize);
      w.first_data = std::min<std::uint64_t>(w.first_data, v.entry.offset);
      v.status = check(v.entry);
      if (v.status[0] == 'u') ++w.unchecked;
      visit(v);
    }
    first += n;
  }
  return w;
}

// The extended records follow the table when the blocks leave room for them.
bool records_present(const inspection& in, const block_walk& w) {
  const std::uint64_t n = in.count();
  const std::uint64_t end = extended_record_offset(n, n);
  return n > 0 && in.missing() == 0 && w.read && w.first_data >= end && in.size >= end;
}

template <class Visit>
void walk_records(container_reader& file, const inspection& in, Visit&& visit) {
  const std::uint64_t n = in.count();
  std::vector<std::uint8_t> piece(std::min<std::uint64_t>(n, kRecordsPerPiece) * kExtendedRecordSize);
  for (std::uint64_t first = 0; first < n;) {
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n - first, kRecordsPerPiece));
    if (!file.read(extended_record_offset(n, first), piece.data(), k * kExtendedRecordSize)) return;
    for (std::size_t i = 0; i < k; ++i)
      visit(first + i, decode_extended_record(piece.data() + i * kExtendedRecordSize));
    first += k;
  }
}

const char* magic_text(const container_header& h) {
  if (h.magic == kContainerMagic) return "(current)";
  return h.magic == 0 ? "(none: file version 1)" : "(not the current magic: file version 1)";
}

void print_text(container_reader& file, const inspection& in, std::ostream& out) {
  out << "file:        " << in.path << " (" << in.size << " bytes)\n";
  if (!in.has_header) {
    out << "header:      incomplete (" << kContainerHeaderSize << " bytes needed)\n";
    return;
  }
  out << "magic:       " << hex32(in.header.magic) << ' ' << magic_text(in.header) << '\n';
  out << "product_id:  " << hex32(in.header.product_id) << " (the USB product ID it is made for)\n";
  out << "blocks:      " << in.header.block_count << '\n';
  if (in.count() == 0) return;
  out << "\nblock  offset      length      md5                               check\n";
  char line[160];
  const block_walk w = walk_blocks(file, in, [&](const block_view& b) {
    std::snprintf(line, sizeof line, "%-5llu  %s  %-10u  %s  %s\n", static_cast<unsigned long long>(b.index),
                  hex32(b.entry.offset).c_str(), b.entry.length, hex_digest(b.entry.digest).c_str(), b.status);
    out << line;
  });
  if (in.missing() != 0) {
    std::snprintf(line, sizeof line, "%-5llu  (entries %llu to %d are missing)\n",
                  static_cast<unsigned long long>(in.held), static_cast<unsigned long long>(in.held),
                  in.header.block_count - 1);
    out << line;
  }
  if (records_present(in, w)) {
    out << "\nrecord  type         check  version                  file name\n";
    walk_records(file, in, [&](std::uint64_t i, const extended_record& r) {
      const std::string version = std::to_string(r.major) + "." + std::to_string(r.minor) + "." +
                                  std::to_string(r.kind) + "." + std::to_string(r.third) + "." +
                                  std::to_string(r.build);
      char row[400];
      std::snprintf(row, sizeof row, "%-6llu  %-11d  %-5s  %-23s  %s", static_cast<unsigned long long>(i), r.block_type,
                    r.version_check == 1 ? "yes" : "no", version.c_str(), r.file_name.c_str());
      std::string text = row;
      text.erase(text.find_last_not_of(' ') + 1);
      out << text << '\n';
    });
  }
  if (w.unchecked != 0)
    out << "\nunchecked:   " << w.unchecked << (w.unchecked == 1 ? " block" : " blocks")
        << ": the block lengths add up to more than the file's " << in.size << " bytes\n";
}

// Text that is not UTF-8 (a record's file name, a path) is shown with replacement characters.
std::string dumped(const json& j, int indent) { return j.dump(indent, ' ', false, json::error_handler_t::replace); }

// One member of the top-level object, as dump(2) lays it out.
void json_member(std::ostream& out, bool& first, const std::string& key, const json& value) {
  out << (first ? "\n" : ",\n") << "  " << dumped(key, -1) << ": ";
  first = false;
  std::string text = dumped(value, 2);
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 3) text.replace(at, 1, "\n  ");
  out << text;
}

// An array member whose elements are written as visit produces them.
template <class Walk>
void json_array_member(std::ostream& out, bool& first, const std::string& key, Walk&& walk) {
  out << (first ? "\n" : ",\n") << "  " << dumped(key, -1) << ": [";
  first = false;
  bool empty = true;
  walk([&](const json& element) {
    std::string text = dumped(element, 2);
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 5) text.replace(at, 1, "\n    ");
    out << (empty ? "\n    " : ",\n    ") << text;
    empty = false;
  });
  out << (empty ? "]" : "\n  ]");
}

// The object dump(2) gave, members in the order of their keys, with the block and record
// arrays streamed in their places.
void print_json(container_reader& file, const inspection& in, std::ostream& out) {
  bool first = true;
  out << '{';
  block_walk w;
  if (in.has_header) {
    json_member(out, first, "block_count", in.header.block_count);
    json_array_member(out, first, "blocks", [&](auto&& element) {
      if (in.count() == 0) return;
      w = walk_blocks(file, in, [&](const block_view& b) {
        element(json{{"index", b.index},
                     {"offset", b.entry.offset},
                     {"length", b.entry.length},
                     {"md5", hex_digest(b.entry.digest)},
                     {"check", b.status}});
      });
    });
    if (in.missing() != 0) json_member(out, first, "blocks_missing", in.missing());
    if (w.unchecked != 0) json_member(out, first, "blocks_unchecked", w.unchecked);
    json_array_member(out, first, "extended", [&](auto&& element) {
      if (!records_present(in, w)) return;
      walk_records(file, in, [&](std::uint64_t, const extended_record& r) {
        element(json{{"type", r.block_type},
                     {"version_check", r.version_check},
                     {"offset", r.offset},
                     {"length", r.length},
                     {"version", {r.major, r.minor, r.kind, r.third, r.build}},
                     {"file_name", r.file_name}});
      });
    });
  }
  json_member(out, first, "file", in.path);
  if (!in.invalid_reason.empty()) json_member(out, first, "invalid_reason", in.invalid_reason);
  if (in.has_header) {
    json_member(out, first, "magic", in.header.magic);
    json_member(out, first, "magic_current", in.header.magic == kContainerMagic);
    json_member(out, first, "product_id", in.header.product_id);
  }
  json_member(out, first, "result", in.result);
  json_member(out, first, "result_text", in.result < 0 ? result_code_text(in.result) : "");
  json_member(out, first, "size", in.size);
  if (in.has_header && in.valid()) {
    const std::string why = unusable_reason(in.header);
    if (!why.empty()) json_member(out, first, "unusable_reason", why);
    json_member(out, first, "usable", why.empty());
  }
  json_member(out, first, "valid", in.valid());
  out << "\n}\n";
}

std::string cannot_open(const std::string& path, const std::string& reason) {
  return "zr-fwpack: cannot open " + path + ": " + std::to_string(kErrFileNotFound) + ' ' +
         result_code_text(kErrFileNotFound) + (reason.empty() ? "" : " (" + reason + ")") + '\n';
}

}  // namespace

int run_inspect(const std::string& path, bool json_output, std::ostream& out, std::ostream& err) {
  inspection in;
  in.path = path;
  {
    // A path that names nothing (missing, a link loop, a component that is no folder).
    std::error_code ec;
    const fs::file_type type = fs::status(utf8_path(path), ec).type();
    if (type == fs::file_type::not_found || type == fs::file_type::none) {
      err << cannot_open(path, ec ? ec.message() : error_text(ENOENT));
      return kExitFailure;
    }
  }
  // Refused from its kind and size alone: a device, a FIFO or an oversized file is never read.
  if (const std::string error =
          check_input_file(utf8_path(path), kContainerSizeLimit, "the 256 MiB a container may hold", in.size);
      !error.empty()) {
    err << "zr-fwpack: " << error << '\n';
    return kExitFailure;
  }
  container_reader file;
  if (!file.open(path)) {
    err << cannot_open(path, error_text(errno != 0 ? errno : EIO));
    return kExitFailure;
  }
  in.result = verify_container_file(path.c_str());
  if (in.result == kErrFileNotFound) {
    err << cannot_open(path, {});
    return kExitFailure;
  }
  std::uint8_t header[kContainerHeaderSize];
  in.has_header = in.size >= kContainerHeaderSize && file.read(0, header, sizeof header);
  if (in.has_header) {
    in.header = decode_container_header(header);
    in.held = std::min<std::uint64_t>(in.count(), (in.size - kContainerHeaderSize) / kBlockEntrySize);
    // Without the marker and without a block whose digest matches, nothing says these bytes are
    // a container: any 36 bytes whose last four are 0 would pass.
    if (in.result == kErrFileVersion1 && in.header.block_count == 0)
      in.invalid_reason = "not a firmware container: it has no container marker and no blocks";
  }

  if (json_output) {
    print_json(file, in, out);
  } else {
    print_text(file, in, out);
    out << '\n';
    if (in.valid() && in.result >= 0)
      out << "result:      valid, product_id field " << hex32(static_cast<std::uint32_t>(in.result)) << '\n';
    else if (in.valid())
      out << "result:      intact, file version 1 (" << in.result << ' ' << result_code_text(in.result) << ")\n";
    if (in.has_header && in.valid()) {
      const std::string why = unusable_reason(in.header);
      if (!why.empty()) out << "usable:      no update procedure can use it: " << why << '\n';
    }
  }
  if (in.valid()) return kExitOk;
  if (!in.invalid_reason.empty()) {
    err << "zr-fwpack: " << in.invalid_reason << '\n';
    return kExitFailure;
  }
  err << "zr-fwpack: invalid container: " << in.result << ' ' << result_code_text(in.result) << '\n';
  return kExitFailure;
}

}  // namespace zr::fwpack
