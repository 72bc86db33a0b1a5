// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "device/result_codes.hpp"
#include "platform/log.hpp"
#include "platform/md5.hpp"
#include "procedures/container.hpp"
#include "procedures/container_writer.hpp"
#include "support/hostile_files.hpp"

namespace zr {
namespace {

// A successful verify_container returns the product id itself, and errors are negative, so this
// value doubles as the expected result of many cases.
constexpr std::uint16_t kProduct = 0x5A21;

// i * 13 alone would repeat every 256 bytes; adding i >> 8 shifts each run of 256 by one. With
// seed 1, byte 0 is 1 and byte 256 is 1 + 3328 + 1 = 3330, which is 2 in the low byte. Data read
// from the wrong place therefore tends to show.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
  return v;
}

// The data is 300 + 77 = 377 bytes after a table of two entries, so the container ends at
// block_entry_offset(2) + 377. The edits in the cases below rely on these sizes.
container_spec two_blocks(std::uint32_t product = kProduct) {
  container_spec s;
  s.product_id = product;
  s.blocks.push_back({pattern(300, 1), {}, {}});
  s.blocks.push_back({pattern(77, 2), {}, {}});
  return s;
}

// The three blocks cover the edges of a record: an empty name, an ordinary one, and one of the
// greatest length, joined to a negative type and a block without bytes. The version numbers are in
// the order major, minor, kind, third, build.
container_spec three_extended() {
  container_spec s;
  s.product_id = kProduct;
  s.blocks.push_back({pattern(64, 3), extended_info{0, true, {1, 2, 0, 0, 33}, ""}, {}});
  s.blocks.push_back({pattern(10, 4), extended_info{2, false, {3, 1, 1, 4, 5}, "CAMERA.BIN"}, {}});
  s.blocks.push_back({{}, extended_info{-7, true, {9, 8, 2, 7, 6}, std::string(kExtendedFileNameMax, 'n')}, {}});
  return s;
}

// One container as a file and as bytes in memory, so every case runs through both forms.
class ContainerForms : public ::testing::Test {
 protected:
  // The error_code overload keeps a failed cleanup from throwing out of the fixture.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // May be called many times in one test: the folder is made once, and the file and the heap copy
  // are replaced each time. file_ and memory_ point into path_ and heap_, so sources copied from
  // them do not outlive the next call.
  void use(std::vector<std::uint8_t> bytes) {
    bytes_ = std::move(bytes);
    if (dir_.empty()) {
      std::random_device rd;
      dir_ =
          std::filesystem::temp_directory_path() / ("zr-container-test-" + std::to_string(rd()) + std::to_string(rd()));
      std::filesystem::create_directories(dir_);
    }
    path_ = (dir_ / "fw.bin").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a reader opens the path. Truncating keeps the tail of a longer earlier container out of the
    // file.
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    // A path with no data selects the file form; data with no path, as in memory_ below, selects
    // the memory form.
    file_ = {path_.c_str(), nullptr, 0};
    // Exact-size heap copy, so a read past the end is a sanitizer error.
    heap_ = std::make_unique<std::uint8_t[]>(bytes_.size() ? bytes_.size() : 1);
    std::copy(bytes_.begin(), bytes_.end(), heap_.get());
    // For an empty container one byte is still allocated, so this is a real pointer with length 0
    // and not a source without data.
    memory_ = {nullptr, heap_.get(), bytes_.size()};
  }

  // dir_ is set by use(), so a test must call that first for this path to lie in its own folder.
  std::string missing_path() const { return (dir_ / "absent.bin").string(); }

  std::vector<std::uint8_t> bytes_;
  std::filesystem::path dir_;
  std::string path_;
  std::unique_ptr<std::uint8_t[]> heap_;
  firmware_source file_, memory_;
};

using edit = std::function<void(std::vector<std::uint8_t>&)>;

// Points the second entry of two_blocks() at the first `length` bytes of the data, with the
// digest those bytes have, so that only the sum of the lengths can refuse it.
void share_first_block(std::vector<std::uint8_t>& c, std::uint32_t length) {
  // With two entries in the table and no extended records, the data of the first block starts
  // right where the table ends.
  const auto first = block_entry_offset(2);
  set_entry_offset(c, 1, static_cast<std::uint32_t>(first));
  set_entry_length(c, 1, length);
  // The container must already hold length bytes from here on, since they are hashed as they
  // stand.
  const md5_digest d = md5(c.data() + first, length);
  // Within an entry the offset is at byte 8, the length at 12 and the 16-byte digest at 16.
  std::copy(d.begin(), d.end(), c.begin() + static_cast<long>(block_entry_offset(1)) + 16);
}

TEST_F(ContainerForms, VerifyCasesOnFileAndMemory) {
  // The two forms have separate expectations because they differ for a container without blocks.
  // Product ids from 2^31 up are refused since the result is a signed int: 0xFFFFFFF2 would come
  // back as -14 and look like an error code, while 0x7FFFFFFF is the largest that stays positive.
  const struct Case {
    const char* name;
    container_spec spec;
    edit change;
    int file, memory;
  } cases[] = {
      {"valid", two_blocks(), nullptr, kProduct, kProduct},
      {"one block",
       [] {
         auto s = two_blocks();
         s.blocks.pop_back();
         return s;
       }(),
       nullptr, kProduct, kProduct},
      {"extended tables", three_extended(), nullptr, kProduct, kProduct},
      {"no magic",
       [] {
         auto s = two_blocks();
         s.with_magic = false;
         return s;
       }(),
       nullptr, kErrFileVersion1, kErrFileVersion1},
      {"wrong magic", two_blocks(), [](auto& c) { set_header_magic(c, kContainerMagic ^ 1); }, kErrFileVersion1,
       kErrFileVersion1},
      {"digest mismatch beats missing magic", two_blocks(),
       [](auto& c) {
         // Both faults are present at once, so the result shows which one is reported: the digest
         // mismatch wins over the magic.
         set_header_magic(c, 0);
         c[block_entry_offset(2) + 5] ^= 0x40;
       },
       kErrInvalidFirmware, kErrInvalidFirmware},
      {"last byte of last block changed", two_blocks(), [](auto& c) { c.back() ^= 1; }, kErrInvalidFirmware,
       kErrInvalidFirmware},
      {"stored digest changed", two_blocks(), [](auto& c) { c[block_entry_offset(1) + 31] ^= 0x80; },
       kErrInvalidFirmware, kErrInvalidFirmware},
      {"no blocks: a file passes, memory does not",
       [] {
         auto s = two_blocks();
         s.blocks.clear();
         return s;
       }(),
       nullptr, kProduct, kErrInvalidFirmware},
      {"no blocks and no magic",
       [] {
         auto s = two_blocks();
         s.blocks.clear();
         s.with_magic = false;
         return s;
       }(),
       nullptr, kErrFileVersion1, kErrInvalidFirmware},
      {"largest product id", two_blocks(0x7FFFFFFF), nullptr, 0x7FFFFFFF, 0x7FFFFFFF},
      {"product id that would read as -14", two_blocks(0xFFFFFFF2), nullptr, kErrInvalidFirmware, kErrInvalidFirmware},
      {"product id 2^31", two_blocks(0x80000000), nullptr, kErrInvalidFirmware, kErrInvalidFirmware},
      {"block count -1", two_blocks(), [](auto& c) { set_header_block_count(c, 0xFFFFFFFF); }, kErrInvalidFirmware,
       kErrInvalidFirmware},
      {"block count 2^31", two_blocks(), [](auto& c) { set_header_block_count(c, 0x80000000); }, kErrInvalidFirmware,
       kErrInvalidFirmware},
      {"block count 2^31-1", two_blocks(), [](auto& c) { set_header_block_count(c, 0x7FFFFFFF); }, kErrInvalidFirmware,
       kErrInvalidFirmware},
      {"table ends inside the third entry", two_blocks(),
       [](auto& c) {
         // The header promises three entries, but the container now ends 20 bytes into the third.
         set_header_block_count(c, 3);
         c.resize(block_entry_offset(2) + 20);
       },
       kErrInvalidFirmware, kErrInvalidFirmware},
      {"block passes the end by one", two_blocks(),
       [](auto& c) {
         // The second block starts 300 bytes after the table, so the part in brackets is its
         // offset. What remains is its true 77 bytes, and the added 1 makes 78, one past the end.
         set_entry_length(c, 1, static_cast<std::uint32_t>(c.size() - (block_entry_offset(2) + 300) + 1));
       },
       kErrInvalidFirmware, kErrInvalidFirmware},
      {"offset + length wraps 32 bits", two_blocks(),
       [](auto& c) {
         // 0xFFFFFF00 + 0x200 is 0x100000100, which cut to 32 bits is 0x100, a small number that
         // would pass as an end inside the container. The check has to add in a wider type.
         set_entry_offset(c, 0, 0xFFFFFF00);
         set_entry_length(c, 0, 0x200);
       },
       kErrInvalidFirmware, kErrInvalidFirmware},
      {"offset and length near 2^32", two_blocks(),
       [](auto& c) {
         set_entry_offset(c, 1, 0xFFFFFFFF);
         set_entry_length(c, 1, 0xFFFFFFFF);
       },
       kErrInvalidFirmware, kErrInvalidFirmware},
      {"offset just past the end", two_blocks(),
       [](auto& c) {
         // No byte would be read here, yet the offset itself must not exceed the size. An empty
         // block exactly at the end is valid, as EmptyBlockAtTheEndIsValid shows.
         set_entry_offset(c, 1, static_cast<std::uint32_t>(c.size() + 1));
         set_entry_length(c, 1, 0);
       },
       kErrInvalidFirmware, kErrInvalidFirmware},
      {"two entries over the first block add up to more than the container", two_blocks(),
       [](auto& c) {
         // The 24 bytes are the offset, length and digest of entry 0. Each entry is now correct
         // taken alone, and only the sum 300 + 300 gives the container away.
         std::copy_n(c.begin() + static_cast<long>(block_entry_offset(0)) + 8, 24,
                     c.begin() + static_cast<long>(block_entry_offset(1)) + 8);
       },
       kErrInvalidFirmware, kErrInvalidFirmware},
      {"entries may share bytes while their lengths fit the container", two_blocks(),
       [](auto& c) {
         // Entry 1 keeps its length of 77, so the sum is still 377 and fits. Its digest is made
         // anew over the first 77 bytes of block 0, which shows that overlap as such is allowed.
         const auto first = block_entry_offset(2);
         set_entry_offset(c, 1, static_cast<std::uint32_t>(first));
         const md5_digest d = md5(c.data() + first, 77);
         std::copy(d.begin(), d.end(), c.begin() + static_cast<long>(block_entry_offset(1)) + 16);
       },
       kProduct, kProduct},
      {"lengths that add up to exactly the container's size", two_blocks(),
       [](auto& c) { share_first_block(c, static_cast<std::uint32_t>(c.size() - 300)); }, kProduct, kProduct},
      {"lengths one byte beyond the container's size", two_blocks(),
       [](auto& c) { share_first_block(c, static_cast<std::uint32_t>(c.size() - 300 + 1)); }, kErrInvalidFirmware,
       kErrInvalidFirmware},
      {"truncated inside the last block", two_blocks(), [](auto& c) { c.pop_back(); }, kErrInvalidFirmware,
       kErrInvalidFirmware},
      {"35 bytes", two_blocks(), [](auto& c) { c.resize(35); }, kErrInvalidFirmware, kErrInvalidFirmware},
      {"empty", two_blocks(), [](auto& c) { c.clear(); }, kErrInvalidFirmware, kErrInvalidFirmware},
  };
  for (const auto& c : cases) {
    auto bytes = build_container(c.spec);
    // build_container returns an empty vector when it refuses a spec. Without this check a refused
    // spec would look like a container that verification turned down.
    ASSERT_FALSE(bytes.empty()) << c.name;
    // A nullptr in the table makes an empty std::function, which tests false, so that container is
    // used as built.
    if (c.change) c.change(bytes);
    use(bytes);
    EXPECT_EQ(verify_container(&file_), c.file) << c.name << " (file)";
    EXPECT_EQ(verify_container(&memory_), c.memory) << c.name << " (memory)";
  }
}

// Counts the bytes given to the digest.
class counting_md5 final : public md5_provider {
 public:
  // Each stream adds to the provider's one total, so the count covers all blocks and both forms.
  // The stream keeps a reference to that total, so the provider must outlive the streams it
  // creates.
  std::unique_ptr<md5_stream> create() override {
    class stream final : public md5_stream {
     public:
      stream(std::unique_ptr<md5_stream> inner, std::uint64_t& count) : inner_(std::move(inner)), count_(count) {}
      void update(const std::uint8_t* data, std::size_t len) override {
        count_ += len;
        inner_->update(data, len);
      }
      md5_digest finish() override { return inner_->finish(); }

     private:
      std::unique_ptr<md5_stream> inner_;
      std::uint64_t& count_;
    };
    // The real digest work goes to the portable provider, so verification under the counter gives
    // the same results as without it.
    return std::make_unique<stream>(portable_.create(), hashed);
  }
  std::uint64_t hashed = 0;

 private:
  portable_md5_provider portable_;
};

// Many entries over one large block would make the digest run over it once per entry; the
// container is refused from its table alone, in both forms.
TEST_F(ContainerForms, BlockLengthsBeyondTheContainerAreRefusedBeforeHashing) {
  container_spec s;
  s.product_id = kProduct;
  s.blocks.push_back({pattern(1 << 20, 9), {}, {}});
  // These empty blocks only make room in the table, 64 entries in all. Once they name the large
  // block, the lengths add up to 64 MiB in a container of little more than 1 MiB.
  for (int i = 0; i < 63; ++i) s.blocks.push_back({{}, {}, {}});
  auto bytes = build_container(s);
  ASSERT_FALSE(bytes.empty());
  // Every entry names the large block with its own correct digest.
  for (std::size_t i = 1; i < 64; ++i)
    std::copy_n(bytes.begin() + static_cast<long>(block_entry_offset(0)) + 8, 24,
                bytes.begin() + static_cast<long>(block_entry_offset(i)) + 8);
  use(bytes);
  counting_md5 counter;
  // The guard is declared after the counter and so is destroyed first; the counter is still alive
  // for as long as it is installed.
  scoped_md5_provider guard(counter);
  EXPECT_EQ(verify_container(&file_), kErrInvalidFirmware);
  EXPECT_EQ(verify_container(&memory_), kErrInvalidFirmware);
  // Zero shows that the sum of the lengths was judged before even the first block, whose digest is
  // correct, was hashed.
  EXPECT_EQ(counter.hashed, 0u);
}

// An empty block at the very end of the data is inside the container.
TEST_F(ContainerForms, EmptyBlockAtTheEndIsValid) {
  auto s = two_blocks();
  s.blocks.push_back({{}, {}, {}});
  use(build_container(s));
  block_entry e[3];
  ASSERT_EQ(read_block_table(&memory_, e, 3), kOk);
  // The offset equals the size, the largest offset an entry may have, and only a length of 0 fits
  // there.
  EXPECT_EQ(e[2].offset, bytes_.size());
  EXPECT_EQ(verify_container(&file_), kProduct);
  EXPECT_EQ(verify_container(&memory_), kProduct);
}

// Containers of several MiB: the file form reads them in pieces ahead of the digest. Every
// block still counts, an empty block between large ones included, and a mismatch anywhere
// (the reader then still busy or waiting) ends the check.
TEST_F(ContainerForms, LargeContainersVerifyPieceByPiece) {
  container_spec s;
  s.product_id = kProduct;
  s.blocks.push_back({pattern(1'000'003, 5), {}, {}});
  s.blocks.push_back({{}, {}, {}});
  s.blocks.push_back({pattern(2'600'000, 6), {}, {}});
  s.blocks.push_back({pattern(17, 7), {}, {}});
  const auto good = build_container(s);
  block_entry e[4];
  // The edits below capture e by reference and find their blocks through it, so the table has to
  // be read from the intact container before a case runs.
  ASSERT_EQ(read_block_table_memory(good.data(), good.size(), e, 4), kOk);
  // Growing the first block by one keeps all ranges inside the container: the empty block takes no
  // space, so the extra byte is the first of the large block, and only the digest can tell.
  const struct Case {
    const char* name;
    edit change;
    int expected;
  } cases[] = {
      {"intact", nullptr, kProduct},
      {"first byte of the first block", [&](auto& c) { c[e[0].offset] ^= 1; }, kErrInvalidFirmware},
      {"digest of the empty block", [&](auto& c) { c[block_entry_offset(1) + 16] ^= 1; }, kErrInvalidFirmware},
      {"inside the large block", [&](auto& c) { c[e[2].offset + 1'300'000] ^= 1; }, kErrInvalidFirmware},
      {"last byte of all", [](auto& c) { c.back() ^= 1; }, kErrInvalidFirmware},
      {"first block grown over the empty one", [&](auto& c) { set_entry_length(c, 0, e[0].length + 1); },
       kErrInvalidFirmware},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so one edit does not carry over into the next.
    auto bytes = good;
    if (c.change) c.change(bytes);
    use(bytes);
    EXPECT_EQ(verify_container(&file_), c.expected) << c.name;
    EXPECT_EQ(verify_container(&memory_), c.expected) << c.name;
  }
}

TEST_F(ContainerForms, NullAndMissingSourcesFromEveryReader) {
  // This also creates the folder that missing_path() and the directory source below need.
  use(build_container(two_blocks()));
  block_entry e[2];
  extended_record r[2];
  std::uint8_t out[4];
  std::uint8_t count = 0;
  container_header h;
  const std::string missing = missing_path();
  const firmware_source absent{missing.c_str(), nullptr, 0};
  // The size of 100 must not count for anything when there is neither a path nor data.
  const firmware_source no_data{nullptr, nullptr, 100};
  capture_log_sink log;
  scoped_log_sink guard(log);
  // The cast gives both items of the braced list the same type; a bare nullptr would leave the
  // loop without a type to deduce.
  for (const firmware_source* s : {static_cast<const firmware_source*>(nullptr), &no_data}) {
    EXPECT_EQ(verify_container(s), kErrInvalidFirmware);
    EXPECT_EQ(read_block_table(s, e, 2), kErrInvalidFirmware);
    EXPECT_EQ(read_extended_table(s, r, 2), kErrInvalidFirmware);
    EXPECT_EQ(read_container_bytes(s, 0, 4, out), kErrInvalidFirmware);
    EXPECT_EQ(read_block_count(s, &count), kErrInvalidFirmware);
    EXPECT_EQ(read_container_header(s, h), kErrInvalidFirmware);
  }
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(verify_container(&absent), kErrFileNotFound);
  EXPECT_EQ(read_block_table(&absent, e, 2), kErrFileNotFound);
  EXPECT_EQ(read_extended_table(&absent, r, 2), kErrFileNotFound);
  EXPECT_EQ(read_container_bytes(&absent, 0, 4, out), kErrFileNotFound);
  EXPECT_EQ(read_container_header(&absent, h), kErrFileNotFound);
  EXPECT_EQ(log.text(), "") << "only the block count prints";
  EXPECT_EQ(read_block_count(&absent, &count), kErrFileNotFound);
  // The captured text grows over the whole test, so this equality also proves that the calls
  // before it printed nothing.
  EXPECT_EQ(log.text(), "err: No such file or directory\n");
  // A directory opens but every read fails: a short read, never an exception.
  const std::string folder = dir_.string();
  // The source keeps only the pointer, so folder has to stay alive as long as directory is used.
  const firmware_source directory{folder.c_str(), nullptr, 0};
  EXPECT_EQ(verify_container(&directory), kErrInvalidFirmware);
  EXPECT_EQ(read_container_bytes(&directory, 0, 4, out), kErrInvalidFirmware);
  EXPECT_EQ(read_block_count(&directory, &count), kErrInvalidFirmware);
  EXPECT_EQ(read_container_header(&directory, h), kErrInvalidFirmware);
  EXPECT_EQ(read_block_table(&directory, e, 2), kOk) << "a file lacking the table reads as zeros";
  EXPECT_EQ(e[0].offset, 0u);
  // Null outputs where something would be written.
  for (const firmware_source* s : {&file_, &memory_}) {
    EXPECT_EQ(read_block_count(s, nullptr), kErrInvalidFirmware);
    EXPECT_EQ(read_block_table(s, nullptr, 1), kErrInvalidFirmware);
    EXPECT_EQ(read_extended_table(s, nullptr, 1), kErrInvalidFirmware);
    EXPECT_EQ(read_container_bytes(s, 0, 1, nullptr), kErrInvalidFirmware);
    // With nothing to write, a null output is accepted; only a count or length above 0 needs a
    // buffer.
    EXPECT_EQ(read_block_table(s, nullptr, 0), kOk);
    EXPECT_EQ(read_container_bytes(s, 0, 0, nullptr), kOk);
  }
}

TEST_F(ContainerForms, BlockCountKeepsTheLowByte) {
  // 258 is 0x102 and reads as 2, and 0xFFFFFFFF reads as 255. The count is not judged here;
  // verify_container is what refuses such headers.
  for (std::uint32_t n : {2u, 258u, 0u, 0xFFFFFFFFu}) {
    auto bytes = build_container(two_blocks());
    set_header_block_count(bytes, n);
    use(bytes);
    for (const firmware_source* s : {&file_, &memory_}) {
      // No count in the list has 99 as its low byte, so a call that reports success without
      // writing is noticed.
      std::uint8_t count = 99;
      ASSERT_EQ(read_block_count(s, &count), kOk);
      EXPECT_EQ(count, n & 0xFF) << n;
    }
  }
  // 35 bytes are one too few for a header, and both forms then refuse instead of reading the count
  // as 0.
  use(std::vector<std::uint8_t>(35, 0));
  std::uint8_t count = 0;
  EXPECT_EQ(read_block_count(&memory_, &count), kErrInvalidFirmware);
  EXPECT_EQ(read_block_count(&file_, &count), kErrInvalidFirmware) << "a file without a whole header";
}

TEST_F(ContainerForms, BlockTableFromBothForms) {
  const auto spec = two_blocks();
  use(build_container(spec));
  for (const firmware_source* s : {&file_, &memory_}) {
    block_entry e[2];
    ASSERT_EQ(read_block_table(s, e, 2), kOk);
    // The writer packs the blocks in order with no gaps right after the table, so the expected
    // offsets are the table's end and 300 bytes beyond it.
    std::uint64_t at = block_entry_offset(2);
    for (int i = 0; i < 2; ++i) {
      const auto& b = spec.blocks[static_cast<std::size_t>(i)].bytes;
      EXPECT_EQ(e[i].offset, at);
      EXPECT_EQ(e[i].length, b.size());
      EXPECT_EQ(e[i].digest, md5(b.data(), b.size()));
      at += b.size();
    }
  }
}

// A file lends what it has and zeros the rest; memory must hold every entry asked for.
TEST_F(ContainerForms, ShortTablesDifferBetweenTheForms) {
  auto bytes = build_container(two_blocks());
  bytes.resize(block_entry_offset(1) + 12);  // ends inside entry 1's length field
  use(bytes);
  block_entry e[3];
  // The marker tells an entry that was cleared from one that was left alone: the third entry has
  // to come back as 0, not as 0xAAAA.
  for (auto& x : e) x.offset = 0xAAAA;
  ASSERT_EQ(read_block_table(&file_, e, 3), kOk);
  EXPECT_EQ(e[0].offset, block_entry_offset(2));
  EXPECT_EQ(e[1].offset, block_entry_offset(2) + 300) << "the part of the entry the file holds";
  EXPECT_EQ(e[1].length, 0u);
  EXPECT_EQ(e[1].digest, md5_digest{});
  EXPECT_EQ(e[2].offset, 0u);
  // Memory is judged by the number of entries asked for, not by the count in the header: two do
  // not fit in what is left, one does.
  EXPECT_EQ(read_block_table(&memory_, e, 2), kErrInvalidFirmware);
  EXPECT_EQ(read_block_table(&memory_, e, 1), kOk);

  // The filling is not zero, so an offset of 0 below can only come from clearing and not from
  // these bytes.
  use(std::vector<std::uint8_t>(35, 0xEE));
  e[0].offset = 0xAAAA;
  EXPECT_EQ(read_block_table(&file_, e, 1), kOk);
  EXPECT_EQ(e[0].offset, 0u);
  // Even a request for no entries needs a whole header in memory, and so does the one-byte read
  // below, although that byte exists.
  EXPECT_EQ(read_block_table(&memory_, e, 0), kErrInvalidFirmware) << "35 bytes in memory";
  extended_record r[1];
  EXPECT_EQ(read_extended_table(&memory_, r, 0), kErrInvalidFirmware);
  std::uint8_t out[1];
  EXPECT_EQ(read_container_bytes(&memory_, 0, 1, out), kErrInvalidFirmware);
  EXPECT_EQ(verify_container(&memory_), kErrInvalidFirmware);
}

// Counts no container can hold: refused before anything is written (memory), and never a
// negative size to clear (file).
TEST_F(ContainerForms, HostileTableCounts) {
  use(build_container(two_blocks()));
  // Each array has room for one element, so a reader that started writing before checking the
  // count would run past it.
  block_entry e[1];
  extended_record r[1];
  for (const firmware_source* s : {&file_, &memory_}) {
    EXPECT_EQ(read_block_table(s, e, -1), kErrInvalidFirmware);
    EXPECT_EQ(read_extended_table(s, r, -1), kErrInvalidFirmware);
    EXPECT_EQ(read_extended_table(s, r, std::numeric_limits<int>::min()), kErrInvalidFirmware);
  }
  // Only memory is asked for this many. The file form zeroes every entry asked for that the file
  // lacks, and e has room for one.
  EXPECT_EQ(read_block_table(&memory_, e, std::numeric_limits<int>::max()), kErrInvalidFirmware);
  EXPECT_EQ(read_extended_table(&memory_, r, std::numeric_limits<int>::max()), kErrInvalidFirmware);
}

TEST_F(ContainerForms, ExtendedRecordsDecodeTheSameFromBothForms) {
  const auto spec = three_extended();
  use(build_container(spec));
  for (const firmware_source* s : {&file_, &memory_}) {
    block_entry e[3];
    extended_record r[3];
    ASSERT_EQ(read_block_table(s, e, 3), kOk);
    ASSERT_EQ(read_extended_table(s, r, 3), kOk);
    for (int i = 0; i < 3; ++i) {
      const extended_info& x = *spec.blocks[static_cast<std::size_t>(i)].extended;
      EXPECT_EQ(r[i].block_type, x.block_type);
      EXPECT_EQ(r[i].version_check, x.version_check ? 1 : 0);
      // A record repeats the offset and length of its block's table entry, so the two tables have
      // to agree.
      EXPECT_EQ(r[i].offset, e[i].offset);
      EXPECT_EQ(r[i].length, e[i].length);
      EXPECT_EQ((std::array{r[i].major, r[i].minor, r[i].kind, r[i].third, r[i].build}), x.version);
      EXPECT_EQ(r[i].file_name, x.file_name);
    }
    // Index 3 of three records is the position just past the last one, where the first block's
    // data begins.
    EXPECT_EQ(e[0].offset, extended_record_offset(3, 3)) << "the blocks follow the extended records";
  }
  // Memory must hold every record; a file zero-fills those it lacks.
  auto bytes = bytes_;
  // The cut falls 100 bytes into the third record: its type is still there, but its name is not
  // and reads as empty.
  bytes.resize(extended_record_offset(3, 2) + 100);
  use(bytes);
  extended_record r[3];
  EXPECT_EQ(read_extended_table(&memory_, r, 3), kErrInvalidFirmware);
  ASSERT_EQ(read_extended_table(&file_, r, 3), kOk);
  EXPECT_EQ(r[1].file_name, "CAMERA.BIN");
  EXPECT_EQ(r[2].block_type, -7) << "the part the file holds";
  EXPECT_EQ(r[2].file_name, "");
}

// A name that fills its field without the 0 byte stops at the longest name allowed.
TEST_F(ContainerForms, UnterminatedFileNameIsCut) {
  auto bytes = build_container(three_extended());
  // The field starts kExtendedFileNameOffset into the second record. The fill below runs to the
  // end of that record, which leaves no 0 byte to stop at.
  const auto name_at = extended_record_offset(3, 1) + kExtendedFileNameOffset;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(name_at),
            bytes.begin() + static_cast<std::ptrdiff_t>(name_at + kExtendedRecordSize - kExtendedFileNameOffset), 'Z');
  use(bytes);
  extended_record r[3];
  ASSERT_EQ(read_extended_table(&memory_, r, 3), kOk);
  EXPECT_EQ(r[1].file_name, std::string(kExtendedFileNameMax, 'Z'));
}

TEST_F(ContainerForms, ContainerBytesAreExactOrRefused) {
  use(build_container(two_blocks()));
  const std::uint64_t size = bytes_.size();
  // The valid rows touch both edges, including a length of 0 exactly at the end. The last three
  // refused rows aim at overflow: 0xFFFFFFFF + 2 wraps to 1 in 32 bits, and the two rows with ~0
  // wrap to 0 in 64, so a check on a wrapped sum would let them through.
  const struct Case {
    std::uint64_t offset, length;
    bool ok;
  } cases[] = {
      {block_entry_offset(2), 300, true},
      {0, size, true},
      {size, 0, true},
      {size - 1, 1, true},
      {size - 1, 2, false},
      {size + 1, 0, false},
      {0xFFFFFFFF, 2, false},
      {~std::uint64_t{0}, 1, false},
      {1, ~std::uint64_t{0}, false},
  };
  for (const firmware_source* s : {&file_, &memory_})
    for (const auto& c : cases) {
      // A refused range must not write at all, so a small buffer stands in for a huge one.
      std::vector<std::uint8_t> out(c.ok ? c.length + 1 : 8, 0xCC);
      const int r = read_container_bytes(s, c.offset, c.length, out.data());
      EXPECT_EQ(r, c.ok ? kOk : kErrInvalidFirmware) << c.offset << "+" << c.length;
      if (!c.ok) {
        EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0xCC));
      }
      if (c.ok) {
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.length),
                               bytes_.begin() + static_cast<std::ptrdiff_t>(c.offset)));
        // The buffer is one byte longer than the range, and this last byte must keep its filling.
        EXPECT_EQ(out[c.length], 0xCC) << "nothing written past length";
      }
    }
}

TEST_F(ContainerForms, HeaderReadsAsStored) {
  // The four bytes of this id all differ, so a mix-up in byte order would change the value.
  auto spec = two_blocks(0x00ABCDEF);
  spec.header_prefix[0] = 'Z';
  spec.header_prefix[23] = 0x7E;
  use(build_container(spec));
  for (const firmware_source* s : {&file_, &memory_}) {
    container_header h;
    ASSERT_EQ(read_container_header(s, h), kOk);
    EXPECT_EQ(h.magic, kContainerMagic);
    EXPECT_EQ(h.product_id, 0x00ABCDEFu);
    EXPECT_EQ(h.block_count, 2);
    EXPECT_EQ(h.prefix, spec.header_prefix);
  }
}

TEST(ContainerWriter, RefusesWhatCannotBeWritten) {
  container_spec s;
  s.blocks.push_back({{1, 2}, extended_info{0, false, {}, std::string(kExtendedFileNameMax + 1, 'x')}, {}});
  // The name is one character over the limit, and an empty result is how the writer says no.
  // Taking one character off below gives exactly the limit, which is accepted, so the length alone
  // made the difference.
  EXPECT_TRUE(build_container(s).empty());
  s.blocks[0].extended->file_name.pop_back();
  EXPECT_FALSE(build_container(s).empty());
}

TEST(ContainerWriter, ForcedExtendedTableGivesRecordsToBlocksWithoutInfo) {
  container_spec s;
  s.product_id = kProduct;
  // The block has no extended info, so without this flag nothing in the spec asks for an extended
  // table.
  s.force_extended_table = true;
  s.blocks.push_back({pattern(9, 1), {}, {}});
  const auto bytes = build_container(s);
  extended_record r[1];
  ASSERT_EQ(read_extended_table_memory(bytes.data(), bytes.size(), r, 1), kOk);
  // With one record, index 1 is the end of the extended table, so the data starts after the forced
  // record and not after the block table.
  EXPECT_EQ(r[0].offset, extended_record_offset(1, 1));
  EXPECT_EQ(r[0].length, 9u);
  EXPECT_EQ(r[0].block_type, 0);
  EXPECT_EQ(verify_container_memory(bytes.data(), bytes.size()), kProduct);
}

// A sparse container of `size` bytes whose one block is the 16 zero bytes at its end: valid
// as it stands, so only the size decides whether a reader takes it.
std::filesystem::path sparse_container(const testing_files::scratch_dir& dir, const std::string& name,
                                       std::uint64_t size) {
  container_spec s;
  s.product_id = kProduct;
  s.blocks.push_back({std::vector<std::uint8_t>(16, 0), {}, {}});
  std::vector<std::uint8_t> bytes = build_container(s);
  // Only the header and the one entry are kept. The entry's digest was made over 16 zero bytes,
  // and the file's end will supply those again.
  bytes.resize(kContainerHeaderSize + kBlockEntrySize);
  // The offset field has 32 bits, so size - 16 must fit in them for the entry to point at the end.
  set_entry_offset(bytes, 0, static_cast<std::uint32_t>(size - 16));
  const auto p = dir / name;
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Growing the file fills it with zeros, normally without using disk space for them, so the last
  // 16 bytes match the stored digest.
  std::filesystem::resize_file(p, size);
  return p;
}

struct bound_case {
  const char* name;
  // The folder is passed in for cases that create something; the path returned may also lie
  // outside it, as /dev/zero does.
  std::function<std::filesystem::path(const testing_files::scratch_dir&)> make;
  int verify;  // what verify_container gives; every other reader then reads an empty file
};

// A user's local firmware file that is not a regular file within the container limit is never
// opened (a FIFO would block) nor hashed (a sparse 4 GiB file would take minutes): every reader
// sees it as an empty file.
TEST(ContainerFileBounds, WhatIsNotARegularFileWithinTheLimitReadsAsEmpty) {
  // The last two rows fix the limit as inclusive: a file of exactly kContainerSizeLimit bytes
  // verifies, and one byte more is refused although its content is valid in the same way.
  const std::vector<bound_case> cases = {
      {"/dev/zero", [](const testing_files::scratch_dir&) { return std::filesystem::path("/dev/zero"); },
       kErrInvalidFirmware},
      {"a link to /dev/zero", [](const testing_files::scratch_dir& d) { return d.link("zero", "/dev/zero"); },
       kErrInvalidFirmware},
      {"FIFO", [](const testing_files::scratch_dir& d) { return d.fifo("pipe"); }, kErrInvalidFirmware},
      {"directory", [](const testing_files::scratch_dir& d) { return d.folder("dir"); }, kErrInvalidFirmware},
      {"sparse file just over the limit",
       [](const testing_files::scratch_dir& d) { return sparse_container(d, "over.bin", kContainerSizeLimit + 1); },
       kErrInvalidFirmware},
      {"sparse file at the limit",
       [](const testing_files::scratch_dir& d) { return sparse_container(d, "at.bin", kContainerSizeLimit); },
       kProduct},
  };
  for (const bound_case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_files::scratch_dir dir;
    // The string is kept in a variable because source holds only its pointer.
    const std::string path = c.make(dir).string();
    const firmware_source source{path.c_str(), nullptr, 0};
    EXPECT_EQ(verify_container(&source), c.verify);
    // A result of 0 or more is a product id, so this container was accepted and the checks for an
    // empty file do not apply to it.
    if (c.verify >= 0) continue;
    container_header h;
    std::uint8_t count = 7;
    std::uint8_t out[4] = {};
    block_entry e[1];
    e[0].offset = 99;
    EXPECT_EQ(read_container_header(&source, h), kErrInvalidFirmware);
    EXPECT_EQ(read_block_count(&source, &count), kErrInvalidFirmware);
    // A refused read leaves the caller's count as it was.
    EXPECT_EQ(count, 7);
    EXPECT_EQ(read_container_bytes(&source, 0, 4, out), kErrInvalidFirmware);
    EXPECT_EQ(read_block_table(&source, e, 1), kOk) << "a file lacking the table reads as zeros";
    // The table reader differs from the others: it succeeds and overwrites the 99 with 0, so its
    // kOk does not prove that the file held a table.
    EXPECT_EQ(e[0].offset, 0u);
  }
}

}  // namespace
}  // namespace zr
