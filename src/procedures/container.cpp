// SPDX-License-Identifier: GPL-3.0-or-later
#include "procedures/container.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

#include "device/result_codes.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"

namespace zr {

namespace {

// Large enough that a file is read with few calls, small enough to stay in cache while the
// digest runs over it.
constexpr std::size_t kFilePieceSize = 256 * 1024;
// Table entries read from a file per call.
constexpr std::size_t kTableBatch = 2048;

std::uint32_t load_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t load_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(load_u32(p)); }

// True when [offset, offset + length) lies inside size bytes; never overflows.
bool inside(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

// A container file opened for binary reading; closed when it goes out of scope.
class container_file {
 public:
  // False when the file cannot be opened; errno then says why.
  // Anything but a regular file within kContainerSizeLimit is not opened and reads as an
  // empty file: a FIFO would block the open, a device never end, an oversized (or sparse)
  // file take minutes to hash before it is refused.
  bool open(const char* path) {
    std::error_code ec;
    const std::filesystem::path name = utf8_path(path);
    const std::filesystem::file_status st = std::filesystem::status(name, ec);
    if (st.type() != std::filesystem::file_type::not_found && st.type() != std::filesystem::file_type::none &&
        (st.type() != std::filesystem::file_type::regular ||
         std::filesystem::file_size(name, ec) > kContainerSizeLimit)) {
      empty_ = true;
      return true;
    }
    errno = 0;
    buf_.open(name, std::ios::in | std::ios::binary);
    return buf_.is_open();
  }

  // The file's size, or -1 when it cannot be determined (not a seekable file).
  std::int64_t size() {
    if (empty_) return 0;
    auto end = buf_.pubseekoff(0, std::ios::end, std::ios::in);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
  }

  bool seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) return false;
    if (empty_) return true;
    auto pos = static_cast<std::streamoff>(offset);
    return buf_.pubseekpos(pos, std::ios::in) == pos;
  }

  // Reads up to len bytes from the current position; returns how many arrived.
  std::uint64_t read(std::uint8_t* out, std::uint64_t len) {
    if (empty_) return 0;
    std::uint64_t done = 0;
    while (done < len) {
      const std::uint64_t want = std::min<std::uint64_t>(len - done, std::uint64_t{1} << 30);
      std::streamsize got = 0;
      try {
        got = buf_.sgetn(reinterpret_cast<char*>(out + done), static_cast<std::streamsize>(want));
      } catch (const std::ios_base::failure&) {
        break;  // the stream library throws on a read error (EIO, a directory): a short read
      }
      if (got <= 0) break;
      done += static_cast<std::uint64_t>(got);
      if (static_cast<std::uint64_t>(got) < want) break;
    }
    return done;
  }

  bool read_exact(std::uint64_t offset, std::uint8_t* out, std::uint64_t len) {
    return seek(offset) && read(out, len) == len;
  }

 private:
  std::filebuf buf_;
  bool empty_ = false;
};

// Allocation failure inside a reader is a failed check, never an exception for the caller.
template <class F>
int guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kErrInvalidFirmware;
  }
}

bool is_valid_product_id(std::uint32_t product_id) { return product_id <= 0x7FFFFFFFu; }

int verdict(const container_header& h) {
  return h.magic == kContainerMagic ? static_cast<int>(h.product_id) : kErrFileVersion1;
}

// Reads up to count fixed-size records from offset into out (each decoded by Decode); those
// the file lacks stay zero, as does the tail of a record the file ends inside.
template <class T, std::size_t Size, T (*Decode)(const std::uint8_t*)>
int read_table_file(const char* path, std::uint64_t offset, T* out, int count) {
  if (path == nullptr || count < 0 || (out == nullptr && count > 0)) return kErrInvalidFirmware;
  container_file f;
  if (!f.open(path)) return kErrFileNotFound;
  const auto n = static_cast<std::size_t>(count);
  std::fill(out, out + n, T{});
  if (!f.seek(offset)) return kErrInvalidFirmware;
  std::vector<std::uint8_t> batch(std::min(n, kTableBatch) * Size);
  for (std::size_t first = 0; first < n;) {
    const std::size_t want = std::min(n - first, kTableBatch);
    std::fill(batch.begin(), batch.end(), std::uint8_t{0});
    const std::uint64_t got = f.read(batch.data(), want * Size);
    const std::size_t records = static_cast<std::size_t>((got + Size - 1) / Size);
    for (std::size_t i = 0; i < records; ++i) out[first + i] = Decode(batch.data() + i * Size);
    if (got < want * Size) break;
    first += want;
  }
  return kOk;
}

template <class T, std::size_t Size, T (*Decode)(const std::uint8_t*)>
int read_table_memory(const std::uint8_t* data, std::size_t size, std::uint64_t offset, T* out, int count) {
  if (data == nullptr || count < 0 || (out == nullptr && count > 0)) return kErrInvalidFirmware;
  if (size < kContainerHeaderSize || offset > size) return kErrInvalidFirmware;
  if ((size - offset) / Size < static_cast<std::uint64_t>(count)) return kErrInvalidFirmware;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) out[i] = Decode(data + offset + i * Size);
  return kOk;
}

}  // namespace

container_header decode_container_header(const std::uint8_t* bytes) {
  container_header h;
  std::memcpy(h.prefix.data(), bytes, h.prefix.size());
  h.magic = load_u32(bytes + 24);
  h.product_id = load_u32(bytes + 28);
  h.block_count = load_i32(bytes + 32);
  return h;
}

block_entry decode_block_entry(const std::uint8_t* bytes) {
  block_entry e;
  std::memcpy(e.prefix.data(), bytes, e.prefix.size());
  e.offset = load_u32(bytes + 8);
  e.length = load_u32(bytes + 12);
  std::memcpy(e.digest.data(), bytes + 16, e.digest.size());
  return e;
}

extended_record decode_extended_record(const std::uint8_t* bytes) {
  extended_record r;
  std::memcpy(r.raw.data(), bytes, r.raw.size());
  r.block_type = load_i32(bytes + 0);
  r.version_check = load_i32(bytes + 4);
  r.offset = load_u32(bytes + 8);
  r.length = load_u32(bytes + 12);
  r.major = load_i32(bytes + 16);
  r.minor = load_i32(bytes + 20);
  r.kind = load_i32(bytes + 24);
  r.third = load_i32(bytes + 28);
  r.build = load_i32(bytes + 32);
  // A name without its 0 byte is cut at the longest name the record allows.
  const char* name = reinterpret_cast<const char*>(bytes + kExtendedFileNameOffset);
  const void* nul = std::memchr(name, 0, kExtendedFileNameMax);
  r.file_name.assign(name, nul ? static_cast<const char*>(nul) - name : kExtendedFileNameMax);
  return r;
}

const std::uint8_t* container_span(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                                   std::uint64_t length) {
  if (data == nullptr || !inside(size, offset, length)) return nullptr;
  return data + offset;
}

// ---- verify ----

namespace {

// Entries may point at the same bytes, so without this bound a few kilobytes of table could
// make the digest run over one large block thousands of times. A written container never
// needs more than its own size: its blocks lie one after another.
bool within_block_budget(std::uint64_t& total, std::uint64_t length, std::uint64_t size) {
  total += length;  // at most 2^31 entries of at most 2^32 bytes: no wrap
  return total <= size;
}

int verify_memory(const std::uint8_t* data, std::size_t size, int& damaged) {
  if (data == nullptr || size < kContainerHeaderSize) return kErrInvalidFirmware;
  const container_header h = decode_container_header(data);
  if (h.block_count < 1 || !is_valid_product_id(h.product_id)) return kErrInvalidFirmware;
  const auto n = static_cast<std::uint64_t>(h.block_count);
  if ((size - kContainerHeaderSize) / kBlockEntrySize < n) return kErrInvalidFirmware;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const block_entry e = decode_block_entry(data + block_entry_offset(i));
    if (!inside(size, e.offset, e.length) || !within_block_budget(total, e.length, size)) return kErrInvalidFirmware;
  }
  auto digest = make_md5_stream();
  for (std::uint64_t i = 0; i < n; ++i) {
    const block_entry e = decode_block_entry(data + block_entry_offset(i));
    const std::uint8_t* block = container_span(data, size, e.offset, e.length);
    if (block == nullptr) return kErrInvalidFirmware;
    digest->update(block, e.length);
    if (digest->finish() != e.digest) {
      damaged = static_cast<int>(i);
      return kErrInvalidFirmware;
    }
  }
  return verdict(h);
}

}  // namespace

int verify_container_memory(const std::uint8_t* data, std::size_t size) {
  int damaged = -1;
  return guarded([&] { return verify_memory(data, size, damaged); });
}

namespace {

// Pieces of the blocks, in the order the digest takes them: both sides of the read-ahead walk
// this same sequence, so they agree on which slot holds which piece without telling each other.
template <class Visit>
bool for_each_piece(const std::vector<block_entry>& blocks, Visit&& visit) {
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::uint64_t done = 0; done < blocks[b].length;) {
      const std::uint64_t want = std::min<std::uint64_t>(blocks[b].length - done, kFilePieceSize);
      if (!visit(b, done, want)) return false;
      done += want;
    }
  return true;
}

// Both return the index of the first block that cannot be read or does not match its digest,
// blocks.size() when every one matches.
std::size_t first_damaged_sequential(container_file& f, const std::vector<block_entry>& blocks, md5_stream& digest) {
  std::unique_ptr<std::uint8_t[]> piece;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const block_entry& e = blocks[b];
    if (e.length != 0 && !piece) piece = std::make_unique<std::uint8_t[]>(kFilePieceSize);
    if (!f.seek(e.offset)) return b;
    for (std::uint64_t left = e.length; left != 0;) {
      const std::uint64_t want = std::min<std::uint64_t>(left, kFilePieceSize);
      if (f.read(piece.get(), want) != want) return b;
      digest.update(piece.get(), static_cast<std::size_t>(want));
      left -= want;
    }
    if (digest.finish() != e.digest) return b;
  }
  return blocks.size();
}

// A helper thread reads the next pieces while this one hashes, so copying the file into
// memory overlaps the digest instead of adding to it. The file belongs to the helper until
// it is joined.
std::size_t first_damaged_read_ahead(container_file& f, const std::vector<block_entry>& blocks, md5_stream& digest) {
  constexpr std::size_t kSlots = 4;
  struct slot {
    std::unique_ptr<std::uint8_t[]> bytes = std::make_unique<std::uint8_t[]>(kFilePieceSize);
    bool ok = false;
  };
  std::array<slot, kSlots> slots;
  std::counting_semaphore<> free_slots(kSlots), full_slots(0);
  std::atomic<bool> stop{false};

  auto produce = [&] {
    std::size_t k = 0;
    for_each_piece(blocks, [&](std::size_t b, std::uint64_t done, std::uint64_t want) {
      free_slots.acquire();
      if (stop.load(std::memory_order_relaxed)) return false;
      slot& s = slots[k++ % kSlots];
      s.ok = (done != 0 || f.seek(blocks[b].offset)) && f.read(s.bytes.get(), want) == want;
      full_slots.release();
      return s.ok;
    });
  };
  std::thread reader;
  try {
    reader = std::thread(produce);
  } catch (const std::system_error&) {
    return first_damaged_sequential(f, blocks, digest);
  }

  std::size_t k = 0;
  std::size_t block = 0;  // the next block whose digest is to be compared
  std::size_t damaged = blocks.size();
  auto check_finished_blocks = [&](std::size_t upto) {
    for (; block < upto; ++block)
      if (digest.finish() != blocks[block].digest) {
        damaged = block;
        return false;
      }
    return true;
  };
  const bool read = for_each_piece(blocks, [&](std::size_t b, std::uint64_t, std::uint64_t want) {
    if (!check_finished_blocks(b)) return false;
    full_slots.acquire();
    slot& s = slots[k++ % kSlots];
    const bool ok = s.ok;
    if (ok) digest.update(s.bytes.get(), static_cast<std::size_t>(want));
    free_slots.release();
    if (!ok) damaged = b;
    return ok;
  });
  if (read) check_finished_blocks(blocks.size());
  stop.store(true, std::memory_order_relaxed);
  free_slots.release();  // wakes a reader that waits for a slot; it sees stop and ends
  reader.join();
  return damaged;
}

// Below this much block data per table batch a helper thread costs more than it saves.
constexpr std::uint64_t kReadAheadThreshold = 1024 * 1024;

int verify_file(const char* path, int& damaged) {
  container_file f;
  if (!f.open(path)) return kErrFileNotFound;
  const std::int64_t file_size = f.size();
  if (file_size < static_cast<std::int64_t>(kContainerHeaderSize)) return kErrInvalidFirmware;
  const auto size = static_cast<std::uint64_t>(file_size);
  std::uint8_t header[kContainerHeaderSize];
  if (!f.read_exact(0, header, sizeof header)) return kErrInvalidFirmware;
  const container_header h = decode_container_header(header);
  if (h.block_count < 0 || !is_valid_product_id(h.product_id)) return kErrInvalidFirmware;
  const auto n = static_cast<std::uint64_t>(h.block_count);
  if ((size - kContainerHeaderSize) / kBlockEntrySize < n) return kErrInvalidFirmware;

  std::vector<std::uint8_t> table(static_cast<std::size_t>(std::min<std::uint64_t>(n, kTableBatch)) * kBlockEntrySize);
  std::uint64_t budget = 0;
  for (std::uint64_t first = 0; first < n;) {
    const std::uint64_t batch = std::min<std::uint64_t>(n - first, kTableBatch);
    if (!f.read_exact(block_entry_offset(first), table.data(), batch * kBlockEntrySize)) return kErrInvalidFirmware;
    for (std::uint64_t i = 0; i < batch; ++i)
      if (!within_block_budget(budget, decode_block_entry(table.data() + i * kBlockEntrySize).length, size))
        return kErrInvalidFirmware;
    first += batch;
  }

  auto digest = make_md5_stream();
  std::vector<block_entry> blocks;
  for (std::uint64_t first = 0; first < n;) {
    const std::uint64_t batch = std::min<std::uint64_t>(n - first, kTableBatch);
    if (!f.read_exact(block_entry_offset(first), table.data(), batch * kBlockEntrySize)) return kErrInvalidFirmware;
    // Every failure gives -12, so checking the whole batch's bounds before any digest
    // changes no result.
    blocks.clear();
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < batch; ++i) {
      blocks.push_back(decode_block_entry(table.data() + i * kBlockEntrySize));
      if (!inside(size, blocks.back().offset, blocks.back().length)) return kErrInvalidFirmware;
      total += blocks.back().length;
    }
    const std::size_t bad = total > kReadAheadThreshold ? first_damaged_read_ahead(f, blocks, *digest)
                                                        : first_damaged_sequential(f, blocks, *digest);
    if (bad < blocks.size()) {
      damaged = static_cast<int>(first + bad);
      return kErrInvalidFirmware;
    }
    first += batch;
  }
  return verdict(h);
}

}  // namespace

int verify_container_file(const char* path) {
  if (path == nullptr) return kErrInvalidFirmware;
  int damaged = -1;
  return guarded([&] { return verify_file(path, damaged); });
}

int verify_container(const firmware_source* source) {
  int damaged = -1;
  return verify_container_blocks(source, damaged);
}

int verify_container_blocks(const firmware_source* source, int& damaged_block) {
  damaged_block = -1;
  if (source == nullptr) return kErrInvalidFirmware;
  if (source->file_path != nullptr) return guarded([&] { return verify_file(source->file_path, damaged_block); });
  return guarded([&] { return verify_memory(source->data, source->size, damaged_block); });
}

// ---- block table ----

int read_block_table_file(const char* path, block_entry* entries, int count) {
  return guarded([&] {
    return read_table_file<block_entry, kBlockEntrySize, decode_block_entry>(path, kContainerHeaderSize, entries,
                                                                             count);
  });
}

int read_block_table_memory(const std::uint8_t* data, std::size_t size, block_entry* entries, int count) {
  return guarded([&] {
    return read_table_memory<block_entry, kBlockEntrySize, decode_block_entry>(data, size, kContainerHeaderSize,
                                                                               entries, count);
  });
}

int read_block_table(const firmware_source* source, block_entry* entries, int count) {
  if (source == nullptr) return kErrInvalidFirmware;
  if (source->file_path != nullptr) return read_block_table_file(source->file_path, entries, count);
  return read_block_table_memory(source->data, source->size, entries, count);
}

// ---- extended table ----

int read_extended_table_file(const char* path, extended_record* records, int count) {
  if (count < 0) return kErrInvalidFirmware;
  return guarded([&] {
    return read_table_file<extended_record, kExtendedRecordSize, decode_extended_record>(
        path, extended_record_offset(static_cast<std::uint64_t>(count), 0), records, count);
  });
}

int read_extended_table_memory(const std::uint8_t* data, std::size_t size, extended_record* records, int count) {
  if (count < 0) return kErrInvalidFirmware;
  return guarded([&] {
    return read_table_memory<extended_record, kExtendedRecordSize, decode_extended_record>(
        data, size, extended_record_offset(static_cast<std::uint64_t>(count), 0), records, count);
  });
}

int read_extended_table(const firmware_source* source, extended_record* records, int count) {
  if (source == nullptr) return kErrInvalidFirmware;
  if (source->file_path != nullptr) return read_extended_table_file(source->file_path, records, count);
  return read_extended_table_memory(source->data, source->size, records, count);
}

// ---- bytes ----

int read_container_bytes_file(const char* path, std::uint64_t offset, std::uint64_t length, std::uint8_t* out) {
  if (path == nullptr || (out == nullptr && length != 0)) return kErrInvalidFirmware;
  container_file f;
  if (!f.open(path)) return kErrFileNotFound;
  // A range the file cannot hold is refused before anything lands in out.
  const std::int64_t size = f.size();
  if (size < 0 || !inside(static_cast<std::uint64_t>(size), offset, length)) return kErrInvalidFirmware;
  if (!f.seek(offset)) return kErrInvalidFirmware;
  return f.read(out, length) == length ? kOk : kErrInvalidFirmware;
}

int read_container_bytes_memory(const std::uint8_t* data, std::size_t size, std::uint64_t offset, std::uint64_t length,
                                std::uint8_t* out) {
  if (out == nullptr && length != 0) return kErrInvalidFirmware;
  if (size < kContainerHeaderSize) return kErrInvalidFirmware;  // not a container at all
  const std::uint8_t* from = container_span(data, size, offset, length);
  if (from == nullptr) return kErrInvalidFirmware;
  if (length != 0) std::memcpy(out, from, static_cast<std::size_t>(length));
  return kOk;
}

int read_container_bytes(const firmware_source* source, std::uint64_t offset, std::uint64_t length, std::uint8_t* out) {
  if (source == nullptr) return kErrInvalidFirmware;
  if (source->file_path != nullptr) return read_container_bytes_file(source->file_path, offset, length, out);
  return read_container_bytes_memory(source->data, source->size, offset, length, out);
}

// ---- header ----

int read_container_header_file(const char* path, container_header& out) {
  if (path == nullptr) return kErrInvalidFirmware;
  container_file f;
  if (!f.open(path)) return kErrFileNotFound;
  std::uint8_t header[kContainerHeaderSize];
  if (!f.read_exact(0, header, sizeof header)) return kErrInvalidFirmware;
  out = decode_container_header(header);
  return kOk;
}

int read_container_header_memory(const std::uint8_t* data, std::size_t size, container_header& out) {
  if (data == nullptr || size < kContainerHeaderSize) return kErrInvalidFirmware;
  out = decode_container_header(data);
  return kOk;
}

int read_container_header(const firmware_source* source, container_header& out) {
  if (source == nullptr) return kErrInvalidFirmware;
  if (source->file_path != nullptr) return read_container_header_file(source->file_path, out);
  return read_container_header_memory(source->data, source->size, out);
}

// ---- block count ----

int read_block_count_file(const char* path, std::uint8_t* count_out) {
  if (path == nullptr || count_out == nullptr) return kErrInvalidFirmware;
  container_file f;
  if (!f.open(path)) {
    const int error = errno;
    log_printf("err: %s\n", error_text(error != 0 ? error : ENOENT).c_str());
    return kErrFileNotFound;
  }
  std::uint8_t header[kContainerHeaderSize];
  if (!f.read_exact(0, header, sizeof header)) return kErrInvalidFirmware;
  *count_out = static_cast<std::uint8_t>(decode_container_header(header).block_count & 0xFF);
  return kOk;
}

int read_block_count_memory(const std::uint8_t* data, std::size_t size, std::uint8_t* count_out) {
  if (data == nullptr || count_out == nullptr || size < kContainerHeaderSize) return kErrInvalidFirmware;
  *count_out = static_cast<std::uint8_t>(decode_container_header(data).block_count & 0xFF);
  return kOk;
}

int read_block_count(const firmware_source* source, std::uint8_t* count_out) {
  if (source == nullptr || count_out == nullptr) return kErrInvalidFirmware;
  if (source->file_path != nullptr) return read_block_count_file(source->file_path, count_out);
  return read_block_count_memory(source->data, source->size, count_out);
}

int read_block(const firmware_source* source, const block_entry& entry, std::vector<std::uint8_t>& buffer) {
  buffer.resize(entry.length);
  return read_container_bytes(source, entry.offset, entry.length, buffer.data());
}

int read_counted_block_table(const firmware_source* source, std::uint16_t product_id, int blocks_needed, int entries,
                             block_entry* table) {
  // A failure is negative, so it is never the product ID.
  if (verify_container(source) != product_id) return kErrProductMismatch;
  container_header header;
  if (int r = read_container_header(source, header); r < 0) return r;
  if (header.block_count < blocks_needed) return kErrInvalidFirmware;
  return read_block_table(source, table, entries);
}

}  // namespace zr
