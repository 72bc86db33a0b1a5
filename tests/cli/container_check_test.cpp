// SPDX-License-Identifier: GPL-3.0-or-later
// The judgement of a container before an update: each fault named as what it is, with the code
// the headset's update would give, for files and for memory alike.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/registry.hpp"
#include "device/result_codes.hpp"
#include "procedures/container_check.hpp"
#include "procedures/container_writer.hpp"
#include "support/counting_md5.hpp"
#include "support/hostile_files.hpp"

namespace zr {
namespace {

// Builds firmware containers in memory, intact or with one chosen fault, and checks which problem,
// result code and wording the container check gives for them. The tables are run twice per case,
// once from memory and once from a file with the same bytes, so both ways of reading must agree.
// check_container judges the structure alone, while check_container_for adds the rules of the
// headset's handler key. One test also counts the bytes and digests hashed, and the last one calls
// describe() on findings filled in by hand.
std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> b(n);
  // Seven is odd, so the sequence passes through all 256 byte values before it repeats, and two
  // seeds give different content. Seed 0x5A starts 0x5A, 0x61, 0x68.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// Block i holds 300 + 50 * i bytes, so two blocks are 300 and 350 bytes long and cannot be
// mistaken for each other by length. Without the marker the result is what the cases call version
// 1.
std::vector<std::uint8_t> container(std::uint32_t product, int blocks, bool magic = true) {
  container_spec spec;
  spec.product_id = product;
  spec.with_magic = magic;
  for (int i = 0; i < blocks; ++i)
    spec.blocks.push_back({bytes_of(300 + 50 * i, static_cast<std::uint8_t>(i)), {}, {}});
  return build_container(spec);
}

class ContainerCheck : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the directory has its owner permissions back by the
  // time scratch_ goes. The error code overload keeps a failure here from throwing out of the
  // teardown.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
  }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& b) {
    return scratch_.bytes(name, b).string();
  }
  zr::testing_files::scratch_dir scratch_;
  // Initialised from scratch_, so it has to stay declared after it.
  const std::filesystem::path dir_ = scratch_.path();
};

struct finding_case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  container_problem problem;
  int code;
  std::string words;  // a part of describe()
};

// Each case starts from a copy of the same intact two-block container and changes one thing, so
// the finding can be traced to that change. The exceptions are the unmarked containers and the two
// runs of noise, which are built separately.
std::vector<finding_case> structural_cases() {
  std::vector<finding_case> cases;
  auto good = container(0x5410, 2);
  cases.push_back({"intact", good, container_problem::none, 0, "valid"});
  cases.push_back({"intact version 1", container(0x5410, 2, false), container_problem::none, 0, "valid"});
  cases.push_back({"shorter than a header", std::vector<std::uint8_t>(good.begin(), good.begin() + 35),
                   container_problem::not_a_container, kErrInvalidFirmware,
                   "35 bytes, shorter than the 36-byte header"});
  // Only block data is missing, the table is whole. The check can therefore name both the place of
  // the cut and the byte the blocks should reach, and the two differ by one.
  auto cut = std::vector<std::uint8_t>(good.begin(), good.end() - 1);
  cases.push_back({"last byte missing", cut, container_problem::truncated, kErrInvalidFirmware,
                   ("truncated at byte " + std::to_string(cut.size()) + " (its blocks reach byte " +
                    std::to_string(good.size()) + ")")});
  // Here the cut falls 40 bytes into the table, at byte 36 + 40 = 76. The expected words stop at
  // that number, since a table that is itself cut does not tell where the blocks end.
  auto in_table = std::vector<std::uint8_t>(good.begin(), good.begin() + 36 + 40);
  cases.push_back({"cut inside the block table", in_table, container_problem::truncated, kErrInvalidFirmware,
                   "truncated at byte 76"});
  auto damaged = good;
  damaged.at(damaged.size() - 1) ^= 1;
  cases.push_back({"last block changed", damaged, container_problem::block_damaged, kErrInvalidFirmware,
                   "block 1 of 2 is damaged"});
  auto first_damaged = good;
  // The entry offset for index 2 in a container of two blocks is the first byte after the table,
  // which is where block 0 begins.
  first_damaged[static_cast<std::size_t>(block_entry_offset(2))] ^= 0x80;
  cases.push_back({"first block changed", first_damaged, container_problem::block_damaged, kErrInvalidFirmware,
                   "block 0 of 2 is damaged"});
  auto negative = good;
  // 0xFFFFFFFF is -1 as a signed 32-bit count, so the header itself is at fault. A count of
  // 1'000'000, used next, is a possible number whose table would run past the end, and so it is
  // reported as a truncation.
  set_header_block_count(negative, 0xFFFFFFFF);
  cases.push_back(
      {"negative block count", negative, container_problem::bad_header, kErrInvalidFirmware, "header is damaged"});
  auto huge = good;
  set_header_block_count(huge, 1'000'000);
  cases.push_back(
      {"block table beyond the file", huge, container_problem::truncated, kErrInvalidFirmware, "truncated"});
  // Exactly as long as a header, so the length rule lets it through and the absent marker has to
  // be what refuses it.
  cases.push_back({"just a header of noise", bytes_of(36, 0x5A), container_problem::not_a_container,
                   kErrInvalidFirmware, "not a firmware container (no container marker"});
  auto highest = good;
  // The lowest value with the top bit set, which is negative as a signed 32-bit number.
  // FamilyRules takes the value just below, 0x7FFFFFFF, and expects it to get as far as the
  // product comparison.
  set_header_product_id(highest, 0x80000000u);
  cases.push_back({"a product no result code can carry", highest, container_problem::bad_header, kErrInvalidFirmware,
                   "header is damaged"});
  std::vector<std::uint8_t> random = bytes_of(4096, 0x5A);
  cases.push_back({"no container at all", random, container_problem::not_a_container, kErrInvalidFirmware,
                   "not a firmware container"});
  // The same change that makes a marked container block_damaged. Without a marker, matching
  // digests are what identifies a container, so a wrong one means the bytes are not taken for a
  // container at all.
  auto unmarked_damaged = container(0x5410, 2, false);
  unmarked_damaged.at(unmarked_damaged.size() - 1) ^= 1;
  cases.push_back({"no marker and a wrong digest", unmarked_damaged, container_problem::not_a_container,
                   kErrInvalidFirmware, "no container marker"});
  return cases;
}

TEST_F(ContainerCheck, NamesEachFaultOfFileAndMemoryAlike) {
  // The loop keeps the returned vector alive to its end, which matters because the memory source
  // points straight into k.bytes. In the same way path must outlive the file source, which holds
  // only its c_str().
  for (const finding_case& k : structural_cases()) {
    SCOPED_TRACE(k.name);
    firmware_source memory;
    memory.data = k.bytes.data();
    memory.size = k.bytes.size();
    const std::string path = write("c.bin", k.bytes);
    firmware_source file;
    file.file_path = path.c_str();
    for (const firmware_source* s : {&memory, &file}) {
      container_finding f = check_container(*s);
      EXPECT_EQ(f.problem, k.problem) << describe(f);
      EXPECT_EQ(f.code, k.code);
      EXPECT_NE(describe(f).find(k.words), std::string::npos) << describe(f);
    }
  }
}

// A marked container whose `entries` entries all name one block of `block_length` bytes, with
// its digest, after the table: each entry is intact, only their sum is not.
std::vector<std::uint8_t> shared_block_container(std::uint32_t entries, std::uint32_t block_length) {
  // The first byte after the table. The entries are given this offset while the vector still ends
  // there; the block they share is appended once, after the loop.
  const auto data_at = static_cast<std::uint32_t>(block_entry_offset(entries));
  std::vector<std::uint8_t> c(data_at);
  set_header_magic(c, kContainerMagic);
  set_header_product_id(c, 0x5410);
  set_header_block_count(c, entries);
  const std::vector<std::uint8_t> block = bytes_of(block_length, 0x33);
  const md5_digest digest = md5(block.data(), block.size());
  for (std::uint32_t i = 0; i < entries; ++i) {
    set_entry_offset(c, i, data_at);
    set_entry_length(c, i, block_length);
    // The digest lies 16 bytes into an entry. It has to be right, or the container would be
    // refused for a damaged block and not for the sum of its lengths.
    std::copy(digest.begin(), digest.end(), c.begin() + static_cast<std::ptrdiff_t>(block_entry_offset(i)) + 16);
  }
  c.insert(c.end(), block.begin(), block.end());
  return c;
}

// The two limits are upper bounds, so a check that does less work still passes. Zero for both
// means the container must be refused from its table alone.
struct budget_case {
  const char* name;
  std::vector<std::uint8_t> bytes;
  container_problem problem;
  int block;                  // of a block_damaged finding
  std::string words;          // a part of describe()
  std::uint64_t most_hashed;  // bytes the digests may be given in all
  std::uint64_t most_digests;
};

// What the check costs is what the verification costs: it hashes no block twice, and nothing when
// the block lengths alone add up past the container (entries that share one block would
// otherwise make a small file cost minutes of digest).
TEST_F(ContainerCheck, FindingTheDamagedBlockCostsNoMoreThanTheVerification) {
  std::vector<budget_case> cases;
  {
    auto c = shared_block_container(256, 64 * 1024);
    // 256 entries of 65536 bytes claim 16777216 bytes, though the block is stored once. The text
    // is put together before c is moved into the case, because it needs c.size().
    const std::string words = "the container's block table is damaged (its blocks add up to 16777216 bytes, more " +
                              ("than the " + std::to_string(c.size())) + " the container holds)";
    cases.push_back({"entries that share one block", std::move(c), container_problem::blocks_overrun, -1, words, 0, 0});
  }
  {
    // Two entries over the same bytes at offset 0, the header included: their digests are
    // wrong, so a check that hashes them names block 0.
    std::vector<std::uint8_t> c(200);
    set_header_magic(c, kContainerMagic);
    set_header_block_count(c, 2);
    // Both entry offsets stay 0. The lengths add up to 200, exactly the size of the container,
    // which the sum rule allows, so the digests are tried and the first one fails.
    set_entry_length(c, 0, 100);
    set_entry_length(c, 1, 100);
    cases.push_back({"lengths that add up to the size exactly", c, container_problem::block_damaged, 0,
                     "block 0 of 2 is damaged", 200, 2});
    // 100 + 101 is one byte more than the container holds. The case above has its own copy of the
    // bytes and keeps the length of 100.
    set_entry_length(c, 1, 101);
    cases.push_back({"lengths one byte past the size", c, container_problem::blocks_overrun, -1,
                     "its blocks add up to 201 bytes, more than the 200 the container holds", 0, 0});
  }
  {
    container_spec spec;
    spec.product_id = 0x5410;
    for (int i = 0; i < 64; ++i) spec.blocks.push_back({bytes_of(4096, static_cast<std::uint8_t>(i)), {}, {}});
    auto c = build_container(spec);
    // The fault is in the last of 64 blocks, so finding it takes one pass over all of them: 64 *
    // 4096 bytes and 64 digests. A second pass to find the block's number would go over the limit.
    c.back() ^= 1;
    cases.push_back({"the last of many blocks damaged", c, container_problem::block_damaged, 63,
                     "block 63 of 64 is damaged", 64 * 4096, 64});
    // Flipping the same bit again repairs the last block, so that the first byte of block 10
    // becomes the only fault. The limit of 11 digests, for blocks 0 to 10, means the check has to
    // stop there.
    c.back() ^= 1;
    c[static_cast<std::size_t>(block_entry_offset(64)) + 4096 * 10] ^= 1;
    cases.push_back(
        {"a block in the middle damaged", c, container_problem::block_damaged, 10, "block 10 of 64", 11 * 4096, 11});
  }
  {
    // More than a megabyte of blocks: the file is verified with a read-ahead thread.
    container_spec spec;
    spec.product_id = 0x5410;
    for (int i = 0; i < 6; ++i) spec.blocks.push_back({bytes_of(300 * 1024, static_cast<std::uint8_t>(i)), {}, {}});
    auto c = build_container(spec);
    // Byte 5 of block 4. The file may be read further ahead than that, but no more than the five
    // blocks up to the damaged one may be hashed.
    c[static_cast<std::size_t>(block_entry_offset(6)) + 300 * 1024 * 4 + 5] ^= 1;
    cases.push_back(
        {"large blocks, the fifth damaged", c, container_problem::block_damaged, 4, "block 4 of 6", 5 * 300 * 1024, 5});
  }
  for (const budget_case& k : cases) {
    SCOPED_TRACE(k.name);
    firmware_source memory;
    memory.data = k.bytes.data();
    memory.size = k.bytes.size();
    const std::string path = write("b.bin", k.bytes);
    firmware_source file;
    file.file_path = path.c_str();
    for (const firmware_source* s : {&memory, &file}) {
      SCOPED_TRACE(s == &file ? "file" : "memory");
      // Created anew for each source, so the work done for memory is not added to that of the
      // file.
      testing_support::scoped_counting_md5 md5;
      const container_finding f = check_container(*s);
      EXPECT_EQ(f.problem, k.problem) << describe(f);
      EXPECT_EQ(f.code, kErrInvalidFirmware);
      if (k.problem == container_problem::block_damaged) {
        EXPECT_EQ(f.block, k.block);
      }
      EXPECT_NE(describe(f).find(k.words), std::string::npos) << describe(f);
      EXPECT_LE(md5.counter.bytes(), k.most_hashed);
      EXPECT_LE(md5.counter.digests(), k.most_digests);
      // The family check adds no digest work of its own.
      md5.counter.reset();
      // The hand-made containers of 200 bytes name no product, yet the same problem is expected
      // for headset 0x5410: structural damage is reported ahead of a wrong product.
      const container_finding g = check_container_for(*s, 0x5410, "hd_03");
      EXPECT_EQ(g.problem, k.problem) << describe(g);
      EXPECT_LE(md5.counter.bytes(), k.most_hashed);
    }
  }
}

TEST_F(ContainerCheck, FileThatCannotServe) {
  const std::string dir_path = dir_.string();
  firmware_source s;
  s.file_path = dir_path.c_str();
  container_finding f = check_container(s);
  EXPECT_EQ(f.problem, container_problem::not_regular_file);
  EXPECT_EQ(describe(f), "the firmware file is not a regular file (it is a directory)");

  const std::string missing = (dir_ / "missing.bin").string();
  s.file_path = missing.c_str();
  f = check_container(s);
  EXPECT_EQ(f.problem, container_problem::cannot_open);
  EXPECT_EQ(f.code, kErrFileNotFound);
  EXPECT_NE(describe(f).find("No such file or directory"), std::string::npos) << describe(f);

  // A character device that can be opened and read without end, so it has to be refused by its
  // kind and not by its content or size.
  s.file_path = "/dev/zero";
  EXPECT_EQ(check_container(s).problem, container_problem::not_regular_file);

  // A size beyond the limit is refused from the size alone (a sparse file costs no disk).
  const std::string big = write("big.bin", container(0x5410, 2));
  // One byte beyond the limit must be refused, the limit itself must not. For the second size the
  // test leaves open what else is found, since only the size rule is at stake.
  std::filesystem::resize_file(big, kContainerSizeLimit + 1);
  s.file_path = big.c_str();
  f = check_container(s);
  EXPECT_EQ(f.problem, container_problem::too_large);
  EXPECT_NE(describe(f).find("256 MiB"), std::string::npos);
  std::filesystem::resize_file(big, kContainerSizeLimit);
  EXPECT_NE(check_container(s).problem, container_problem::too_large);
}

TEST_F(ContainerCheck, UnreadableFileIsNamedSoWhenPermissionsApply) {
  const std::string path = write("locked.bin", container(0x5410, 2));
  ::chmod(path.c_str(), 0);
  // The permission bits do not hold back a privileged user such as root. The file would then open
  // and the expected finding could not occur, so the test is skipped.
  if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "this user reads every file";
  firmware_source s;
  s.file_path = path.c_str();
  container_finding f = check_container(s);
  EXPECT_EQ(f.problem, container_problem::cannot_open);
  EXPECT_EQ(describe(f), "the firmware file cannot be read (Permission denied)");
}

// What the headset's family asks: blocks, product, the marker; and the code it would give.
TEST_F(ContainerCheck, FamilyRules) {
  // The headset's product ID and the handler key are given separately, because the key selects the
  // rules and the ID is what those rules compare or look up, as with 0x321D under hd_33 and hd_02.
  struct family_case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint16_t headset;
    const char* key;
    container_problem problem;
    int code;
  };
  auto damaged = container(0x3350, 2);
  damaged.at(damaged.size() - 1) ^= 1;
  // Gives each block an extended record, which container() leaves out; the block family cases need
  // them to be accepted.
  auto records = [](std::uint32_t product, int blocks) {
    container_spec spec;
    spec.product_id = product;
    for (int i = 0; i < blocks; ++i) {
      extended_info x;
      x.block_type = i;
      spec.blocks.push_back({bytes_of(400, static_cast<std::uint8_t>(i)), x, {}});
    }
    return build_container(spec);
  };
  auto stray_record = records(0x5A22, 2);
  // Record 1's offset (+8) moved past the end.
  put_u32_le(stray_record, static_cast<std::size_t>(extended_record_offset(2, 1)) + 8, 0x00FFFFFF);
  auto stray_first = records(0x5A22, 2);
  put_u32_le(stray_first, static_cast<std::size_t>(extended_record_offset(2, 0)) + 12, 0x00FFFFFF);  // its length
  // The largest positive signed 32-bit value. It is a legal product, so it must be reported as the
  // wrong one and not as a damaged header.
  auto top_product = container(0x7FFFFFFF, 2);
  auto block_high_bits = records(0x5A22, 1);
  // 0x15A22 and 0x15410 both carry a bit above the low 16. The block family compares the low half,
  // 0x5A22, and accepts; the ZR rule compares the whole number and refuses. Changing the header
  // after the build leaves the digests valid, as they cover the blocks.
  set_header_product_id(block_high_bits, 0x15A22);
  auto high_bits = container(0x5410, 2);
  set_header_product_id(high_bits, 0x15410);
  // The same fault can give different codes: a damaged block is kErrInvalidFirmware for the plain
  // check but kErrProductMismatch under hd_25. The order of the rules is fixed as well: under
  // hd_04, a container for 0x3212 with too few blocks is reported for its product, not its count.
  // The key "HD_18 " shows that case and a trailing blank do not matter. The wanted product need
  // not be the headset's own ID, since 0x4220 takes a container made for 0x4210.
  const family_case cases[] = {
      {"ZR: intact", container(0x5410, 2), 0x5410, "hd_03", container_problem::none, 0},
      {"ZR: another product", container(0x5412, 2), 0x5410, "hd_03", container_problem::wrong_product,
       kErrProductMismatch},
      {"ZR: the product's high bits count", high_bits, 0x5410, "hd_03", container_problem::wrong_product,
       kErrProductMismatch},
      {"ZR: one block", container(0x5410, 1), 0x5410, "hd_03", container_problem::too_few_blocks, kErrInvalidFirmware},
      {"ZR: version 1 without a product check", container(0x9999, 2, false), 0x5410, "hd_03", container_problem::none,
       0},
      {"classic: three blocks are enough", container(0x5520, 3), 0x5520, "HD_18 ", container_problem::none, 0},
      {"ZR-V2: version 1 refused", container(0x3350, 2, false), 0x3350, "hd_25", container_problem::version1_refused,
       kErrProductMismatch},
      {"ZR-V2: damage is a mismatch", damaged, 0x3350, "hd_25", container_problem::block_damaged, kErrProductMismatch},
      {"ZR-V2: one block without a mesh module", container(0x3350, 1), 0x3350, "hd_25", container_problem::none, 0},
      {"ZR-V2: a mesh product needs its module's block", container(0x3150, 1), 0x3150, "hd_21",
       container_problem::too_few_blocks, kErrInvalidFirmware},
      {"block family: low 16 bits", block_high_bits, 0x5A22, "hd_36", container_problem::none, 0},
      {"block family: no records", container(0x5A22, 1), 0x5A22, "hd_36", container_problem::bad_records,
       kErrProductMismatch},
      {"block family: with its records", records(0x5A22, 2), 0x5A22, "hd_36", container_problem::none, 0},
      {"block family: a record pointing outside", stray_record, 0x5A22, "hd_38", container_problem::bad_records,
       kErrProductMismatch},
      {"block family: the first record too long", stray_first, 0x5A22, "hd_40", container_problem::bad_records,
       kErrProductMismatch},
      {"ZR: the largest product a container can name", top_product, 0x5410, "hd_03", container_problem::wrong_product,
       kErrProductMismatch},
      {"ZR: records are not read", container(0x5410, 2), 0x5410, "hd_15", container_problem::none, 0},
      {"block family: no block", container(0x5A22, 0), 0x5A22, "hd_36", container_problem::too_few_blocks,
       kErrProductMismatch},
      {"dual-module: the 0x4210 container on 0x4220", container(0x4210, 3), 0x4220, "hd_01", container_problem::none,
       0},
      {"dual-module: the headset's own ID is refused", container(0x4220, 3), 0x4220, "hd_01",
       container_problem::wrong_product, kErrProductMismatch},
      {"mesh voice trigger: four blocks", container(0x3210, 3), 0x3210, "hd_04", container_problem::too_few_blocks,
       kErrInvalidFirmware},
      {"mesh voice trigger: another product before the count", container(0x3212, 3), 0x3210, "hd_04",
       container_problem::wrong_product, kErrProductMismatch},
      {"mesh voice trigger: 0x321D takes block 0 alone", container(0x321D, 1), 0x321D, "hd_33", container_problem::none,
       0},
      {"mesh: 0x321D on hd_02 still needs three", container(0x321D, 2), 0x321D, "hd_02",
       container_problem::too_few_blocks, kErrInvalidFirmware},
      {"mesh report group: three blocks", container(0x3210, 2), 0x3210, "hd_07", container_problem::too_few_blocks,
       kErrInvalidFirmware},
      {"mesh report group: version 1 refused", container(0x3211, 3, false), 0x3211, "hd_13",
       container_problem::version1_refused, kErrProductMismatch},
      {"mesh companion: two blocks", container(0x3350, 1), 0x3350, "hd_28", container_problem::too_few_blocks,
       kErrInvalidFirmware},
      {"mesh companion: intact", container(0x3350, 2), 0x3350, "hd_32", container_problem::none, 0},
      {"readout-only table", container(0x1234, 2), 0x1234, "hd_42", container_problem::no_procedure, kErrFileNotFound},
      {"no table", container(0x1234, 2), 0x1234, "", container_problem::no_procedure, kErrFileNotFound},
  };
  for (const family_case& k : cases) {
    SCOPED_TRACE(k.name);
    firmware_source memory;
    memory.data = k.bytes.data();
    memory.size = k.bytes.size();
    const std::string path = write("f.bin", k.bytes);
    firmware_source file;
    file.file_path = path.c_str();
    for (const firmware_source* s : {&memory, &file}) {
      container_finding f = check_container_for(*s, k.headset, k.key);
      EXPECT_EQ(f.problem, k.problem) << describe(f);
      EXPECT_EQ(f.code, k.code) << describe(f);
    }
  }
}

// One finding is reused throughout, so fields set earlier stay in place; describe() is expected to
// use just those that belong to the current problem.
TEST(ContainerCheckWords, ProductAndBlocks) {
  container_finding f;
  f.problem = container_problem::wrong_product;
  f.container_product = 0x5412;
  f.headset_product = 0x5410;
  EXPECT_EQ(describe(f), "the container is made for product 0x5412, not for this headset (0x5410)");
  // A product above 0xFFFF is written with eight digits, so its high bits can be seen; 0xFFFF, the
  // next value tried, is the largest that keeps four.
  f.container_product = 0x15410;
  EXPECT_EQ(describe(f), "the container is made for product 0x00015410, not for this headset (0x5410)");
  f.container_product = 0xFFFF;
  EXPECT_EQ(describe(f), "the container is made for product 0xFFFF, not for this headset (0x5410)");
  f.problem = container_problem::bad_records;
  f.block = 0;
  EXPECT_EQ(describe(f), "the record of block 0 points outside the container");
  // Block -1 stands for no particular block, so the words change from a record that points outside
  // to records that are absent.
  f.block = -1;
  EXPECT_NE(describe(f).find("lacks the block records"), std::string::npos);
  f.problem = container_problem::too_few_blocks;
  f.block_count = 1;
  f.blocks_needed = 2;
  EXPECT_EQ(describe(f), "the container has 1 block, too few for this headset's update, which reads 2");
}

}  // namespace
}  // namespace zr
