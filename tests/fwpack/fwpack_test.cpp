// SPDX-License-Identifier: GPL-3.0-or-later
// zr-fwpack's build and inspect as the program runs them: exit status and message for hostile
// outputs and inputs, and the manifest's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fwpack.hpp"
#include "procedures/container.hpp"
#include "procedures/container_writer.hpp"
#include "support/counting_md5.hpp"
#include "support/hostile_files.hpp"
#include "support/largest_allocation.hpp"

namespace zr::fwpack {
namespace {

namespace fs = std::filesystem;
using testing_files::read_text;
using testing_files::scratch_dir;

// 1 MiB: far below the 256 MiB limit, yet roomy enough for messages and small manifests. A refused
// input whose largest allocation stays under it was not loaded whole.
constexpr std::size_t kMuchMemory = 1 << 20;

struct run_result {
  // Stays -1 until the run sets it.
  int code = -1;
  std::string out, err;
  std::size_t largest_allocation = 0;
};

// Runs the build in this process with string streams in place of the console, so a test can check
// the exit status, both outputs and the largest allocation together.
run_result build(const fs::path& manifest, const fs::path& output) {
  std::ostringstream out, err;
  run_result r;
  r.largest_allocation = testing_support::largest_allocation_during(
      [&] { r.code = run_build(manifest.string(), output.string(), out, err); });
  // The text is copied out after the measured call has ended, so these copies do not count towards
  // the largest allocation.
  r.out = out.str();
  r.err = err.str();
  return r;
}

run_result inspect(const fs::path& file, bool json = false) {
  std::ostringstream out, err;
  run_result r;
  r.largest_allocation =
      testing_support::largest_allocation_during([&] { r.code = run_inspect(file.string(), json, out, err); });
  r.out = out.str();
  r.err = err.str();
  return r;
}

// An empty part is found in any text, so an empty expected message would pass unnoticed here; the
// tests branch on that case before they call this.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The whole command line, as main() runs it.
run_result command_line(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"zr-fwpack"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  run_result r;
  r.code = run_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Output that is counted and dropped, so that a bound on memory sees the tool's own buffers
// and not the text it writes.
class counting_sink : public std::streambuf {
 public:
  std::uint64_t chars = 0;
  std::uint64_t lines = 0;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      ++chars;
      if (traits_type::to_char_type(c) == '\n') ++lines;
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    chars += static_cast<std::uint64_t>(n);
    lines += static_cast<std::uint64_t>(std::count(s, s + n, '\n'));
    return n;
  }
};

// A folder with two block files and a manifest that names them.
struct packing : ::testing::Test {
  scratch_dir dir;
  fs::path manifest;
  void SetUp() override {
    dir.file("main.bin", std::string(1000, 'm'));
    dir.file("prompts.bin", "voice prompts");
    manifest = write_manifest(R"({"product_id": "0x5A21", "blocks": [{"file": "main.bin"}, {"file": "prompts.bin"}]})");
  }
  fs::path write_manifest(const std::string& text, const std::string& name = "manifest.json") {
    return dir.file(name, text);
  }
  // The container at `p` verifies and was made from the manifest.
  void expect_container(const fs::path& p) {
    EXPECT_EQ(verify_container_file(p.string().c_str()), 0x5A21) << p;
    EXPECT_EQ(fs::file_size(p), 36u + 2 * 32 + 1000 + 13);
  }
};

// One thing that may already sit at the output path. The functions take the fixture as an
// argument, so the table can be written without captures and each row works in the running test's
// folder.
struct output_case {
  const char* name;
  std::function<fs::path(packing&)> make;  // empty path: cannot be made here
  const char* message;                     // empty: the build succeeds
  // Checks what is left at the path after the build; may be empty when there is nothing to look
  // at.
  std::function<void(packing&)> after;
};

TEST_F(packing, BuildNeverDestroysWhatIsAtTheOutput) {
  // The rows share one folder and run in order, so each uses its own file names. The rows that aim
  // at the manifest or a block must leave it unharmed also because later rows build from the same
  // inputs.
  const std::vector<output_case> cases = {
      {"missing", [](packing& p) { return p.dir / "new.bin"; }, "",
       [](packing& p) { p.expect_container(p.dir / "new.bin"); }},
      {"regular file", [](packing& p) { return p.dir.file("old.bin", "old"); }, "",
       [](packing& p) { p.expect_container(p.dir / "old.bin"); }},
      {"directory", [](packing& p) { return p.dir.folder("out"); }, "it is a directory",
       [](packing& p) { EXPECT_TRUE(fs::is_directory(p.dir / "out")); }},
      {"root", [](packing&) { return fs::path("/"); }, "cannot write /: it is a directory", {}},
      {"FIFO", [](packing& p) { return p.dir.fifo("pipe"); }, "it is a FIFO, not a regular file",
       [](packing& p) { EXPECT_EQ(fs::status(p.dir / "pipe").type(), fs::file_type::fifo); }},
      {"device node like /dev/null", [](packing& p) { return p.dir.null_device("null"); },
       "it is a character device, not a regular file",
       [](packing& p) { EXPECT_EQ(fs::status(p.dir / "null").type(), fs::file_type::character); }},
      {"symlink to a file",
       [](packing& p) {
         // The target has to exist first, which sets this row apart from the dangling link below.
         p.dir.file("real.bin", "old");
         return p.dir.link("link.bin", "real.bin");
       },
       "",
       [](packing& p) {
         // is_symlink looks at the link itself and does not follow it. A build that put a new file
         // in the link's place would fail here, even though the container was good.
         EXPECT_TRUE(fs::is_symlink(p.dir / "link.bin"));
         p.expect_container(p.dir / "real.bin");
       }},
      {"dangling symlink", [](packing& p) { return p.dir.link("dangling.bin", "made.bin"); }, "",
       [](packing& p) {
         // made.bin does not exist beforehand: the build has to create it through the link and
         // leave the link standing.
         EXPECT_TRUE(fs::is_symlink(p.dir / "dangling.bin"));
         p.expect_container(p.dir / "made.bin");
       }},
      {"the manifest itself", [](packing& p) { return p.manifest; }, "manifest.json: it is the same file as the input",
       [](packing& p) { EXPECT_TRUE(contains(read_text(p.manifest), "product_id")); }},
      {"a link to the manifest", [](packing& p) { return p.dir.link("m.json", "manifest.json"); },
       "which is the same file as the input",
       [](packing& p) { EXPECT_TRUE(contains(read_text(p.manifest), "product_id")); }},
      {"a block input", [](packing& p) { return p.dir / "prompts.bin"; }, "is the same file as the input",
       [](packing& p) { EXPECT_EQ(read_text(p.dir / "prompts.bin"), "voice prompts"); }},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = c.make(*this);
    // Making a device node takes rights an ordinary user lacks, so that row is reported as skipped
    // and does not fail the test.
    if (out.empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made here (needs root)\n";
      continue;
    }
    const run_result r = build(manifest, out);
    // The first character decides: an empty message marks a row whose build must succeed.
    if (*c.message == '\0') {
      EXPECT_EQ(r.code, kExitOk) << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.code, kExitFailure);
      EXPECT_EQ(r.out, "");
      // The error must name the path as it was handed in, so for a link it is the link's own path;
      // the reason that follows is checked separately.
      EXPECT_TRUE(contains(r.err, std::string("zr-fwpack: cannot write ") + out.string() + ": ")) << r.err;
      EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
    // Calling an empty std::function throws, and the root row has none.
    if (c.after) c.after(*this);
    // No name containing ".part" may remain in the folder, whether the build succeeded or was
    // refused.
    for (const auto& name : dir.names()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
}

// An input that cannot be used, with the part of the message that is the same whether it is read
// as a manifest, as a block or by inspect.
struct input_case {
  const char* name;
  std::function<fs::path(packing&)> make;  // the file handed in
  const char* message;
};

// Each hostile input as the manifest, as a block file, and to inspect; each refused at once.
TEST_F(packing, HostileInputsAreRefusedFromTheirSizeWithTheLimitNamed) {
  // 256 * 1048576 = 268435456, spelled out so that a change to the limit or to its wording shows
  // up here.
  const std::string limit = "more than the 256 MiB a container may hold (268435456 bytes)";
  // The allocation count sees a block being read.
  ASSERT_GE(build(manifest, dir / "good.bin").largest_allocation, 1000u);
  // Two rows would never finish if they were simply read: /dev/zero has no end, and opening a FIFO
  // for reading normally blocks until a writer appears. The sparse file has a size one byte over
  // the limit but takes up almost no disk space.
  const std::vector<input_case> cases = {
      {"/dev/zero", [](packing&) { return fs::path("/dev/zero"); },
       "/dev/zero: a character device, not a regular file"},
      {"FIFO", [](packing& p) { return p.dir.fifo("pipe"); }, "pipe: a FIFO, not a regular file"},
      {"directory", [](packing& p) { return p.dir.folder("folder"); }, "folder: Is a directory"},
      {"sparse file just over the limit", [](packing& p) { return p.dir.sparse("huge.bin", kContainerSizeLimit + 1); },
       "huge.bin: 268435457 bytes, "},
      {"missing", [](packing& p) { return p.dir / "none.bin"; }, "none.bin: No such file or directory"},
  };
  for (const input_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made once per row, then handed to the program in each role below.
    const fs::path input = c.make(*this);
    // True for the sparse row alone, whose message goes on from the size to the limit; the other
    // rows are refused for what they are, not for how big they are.
    const bool too_large = contains(c.message, "bytes, ");
    // Refused from the input's type or size, with nothing written and little held.
    auto expect_refused = [&](const run_result& r, const std::string& prefix) {
      EXPECT_EQ(r.code, kExitFailure);
      EXPECT_TRUE(contains(r.err, prefix)) << r.err;
      EXPECT_TRUE(contains(r.err, c.message)) << r.err;
      if (too_large) {
        EXPECT_TRUE(contains(r.err, limit)) << r.err;
      }
      EXPECT_LT(r.largest_allocation, kMuchMemory);
      // The successful build above wrote good.bin, so an out.bin found here could only come from a
      // build that should have been refused.
      EXPECT_FALSE(fs::exists(dir / "out.bin"));
    };
    {
      SCOPED_TRACE("as the manifest");
      expect_refused(build(input, dir / "out.bin"), "zr-fwpack: cannot read ");
    }
    {
      SCOPED_TRACE("as a block file");
      // The path is spliced into the JSON as the second block, after one that is fine, so the
      // error has to point at index 1. The separate name keeps this from replacing manifest.json.
      const fs::path m = write_manifest(
          R"({"product_id": 1, "blocks": [{"file": "main.bin"}, {"file": ")" + input.string() + R"("}]})",
          "hostile.json");
      expect_refused(build(m, dir / "out.bin"), "zr-fwpack: blocks[1]: cannot read ");
    }
    if (!contains(c.name, "missing")) {
      SCOPED_TRACE("to inspect");
      expect_refused(inspect(input), "zr-fwpack: cannot read ");
    }
  }
}

TEST_F(packing, BlocksThatAddUpToMoreThanTheLimitAreRefusedBeforeAnyIsRead) {
  // Each half is 134217728 bytes, so the first two blocks together reach the limit exactly and are
  // still allowed. The 13 bytes of prompts.bin then make 268435469, which is why the error names
  // blocks[2].
  dir.sparse("half1.bin", kContainerSizeLimit / 2);
  dir.sparse("half2.bin", kContainerSizeLimit / 2);
  const fs::path m = write_manifest(
      R"({"product_id": 1, "blocks": [{"file": "half1.bin"}, {"file": "half2.bin"}, {"file": "prompts.bin"}]})",
      "big.json");
  const run_result r = build(m, dir / "out.bin");
  EXPECT_EQ(r.code, kExitFailure);
  EXPECT_TRUE(contains(r.err, "zr-fwpack: blocks[2]: ")) << r.err;
  EXPECT_TRUE(contains(r.err, "the blocks add up to 268435469 bytes, more than the 256 MiB a container may hold"))
      << r.err;
  // Reading either half would need far more than this, so the total must have come from the file
  // sizes.
  EXPECT_LT(r.largest_allocation, kMuchMemory);
}

// A manifest and the error it must cause. The voice-prompt test reuses the type with only a
// fragment of JSON in the manifest field.
struct manifest_case {
  const char* name;
  const char* manifest;
  const char* message;  // empty: accepted
};

TEST_F(packing, ManifestNumbersKeysAndSyntax) {
  // Range errors repeat the number as it was written, so 18446744073709551615 must not turn up as
  // -1, its value when the same 64 bits are read as signed. Lines and columns count from 1: in the
  // stray bracket row, two spaces, "blocks" in quotes, a colon, a space and [ fill columns 1 to
  // 13, which puts the } at column 14. For input that is cut short, the column is the one after
  // the last byte.
  const std::vector<manifest_case> cases = {
      // The header's product field, read by the updater as a non-negative int.
      {"largest product ID", R"({"product_id": 2147483647, "blocks": [{"file": "main.bin"}]})", ""},
      {"largest product ID as hex", R"({"product_id": "0x7FFFFFFF", "blocks": [{"file": "main.bin"}]})", ""},
      {"product ID over int", R"({"product_id": 2147483648, "blocks": []})",
       "product_id: 2147483648 is out of range (0 to 2147483647)"},
      {"negative product ID", R"({"product_id": -1, "blocks": []})",
       "product_id: -1 is out of range (0 to 2147483647)"},
      {"product ID that wraps a signed read", R"({"product_id": 18446744073709551615, "blocks": []})",
       "product_id: 18446744073709551615 is out of range (0 to 2147483647)"},
      {"product ID text beyond 64 bits", R"({"product_id": "99999999999999999999", "blocks": []})",
       "product_id: 99999999999999999999 is out of range (0 to 2147483647)"},
      {"product ID with a fraction", R"({"product_id": 1.5, "blocks": []})",
       "product_id: expected a whole number, not 1.5"},
      {"product ID text with junk", R"({"product_id": "0x5A21z", "blocks": []})",
       "product_id: not a number: \"0x5A21z\""},
      {"product ID text in hex of either case", R"({"product_id": "0X5a21", "blocks": [{"file": "main.bin"}]})", ""},
      {"product ID text with a plus", R"({"product_id": "+23073", "blocks": [{"file": "main.bin"}]})", ""},
      {"product ID text zero below zero", R"({"product_id": "-0", "blocks": [{"file": "main.bin"}]})", ""},
      {"negative product ID text", R"({"product_id": "-1", "blocks": []})",
       "product_id: -1 is out of range (0 to 2147483647)"},
      {"product ID text over int", R"({"product_id": "0x80000000", "blocks": []})",
       "product_id: 0x80000000 is out of range (0 to 2147483647)"},
      {"product ID text with a prefix alone", R"({"product_id": "0x", "blocks": []})",
       "product_id: not a number: \"0x\""},
      {"product ID text empty", R"({"product_id": "", "blocks": []})", "product_id: not a number: \"\""},
      {"unknown key", R"({"product_id": 1, "blocks": [], "magik": true})", "unknown key \"magik\""},
      // The extended record's fields are signed 32-bit.
      {"block type text at the signed bounds",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"type": "-0x80000000"}}, {"file": "main.bin", "extended": {"type": "0x7FFFFFFF"}}]})",
       ""},
      {"block type text below the signed bound",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"type": "-0x80000001"}}]})",
       "blocks[0].extended.type: -0x80000001 is out of range (-2147483648 to 2147483647)"},
      {"block type text over the signed bound",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"type": "2147483648"}}]})",
       "blocks[0].extended.type: 2147483648 is out of range"},
      {"block type text beyond 64 bits below zero",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"type": "-18446744073709551617"}}]})",
       "blocks[0].extended.type: -18446744073709551617 is out of range"},
      {"version parts at the bounds",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"type": -2147483648, "version": [2147483647, 0, -2147483648, 0, 0]}}]})",
       ""},
      {"version part over 32 bits",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"version": [1, 2, 0, 0, 2147483648]}}]})",
       "blocks[0].extended.version[4]: 2147483648 is out of range (-2147483648 to 2147483647)"},
      {"version part that wraps a signed read",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"version": [18446744073709551615, 0, 0, 0, 0]}}]})",
       "blocks[0].extended.version[0]: 18446744073709551615 is out of range"},
      {"version part below 32 bits",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"version": [0, -2147483649, 0, 0, 0]}}]})",
       "blocks[0].extended.version[1]: -2147483649 is out of range"},
      {"block type over 32 bits",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"type": 4294967296}}]})",
       "blocks[0].extended.type: 4294967296 is out of range"},
      // The library would keep the last of two equal keys without a word.
      {"duplicate top-level key", R"({"product_id": 1, "blocks": [], "product_id": 2})",
       "manifest.json: duplicate key \"product_id\""},
      {"duplicate key in a block",
       R"({"product_id": 1, "blocks": [{"file": "main.bin"}, {"file": "main.bin", "file": "prompts.bin"}]})",
       "manifest.json: blocks[1]: duplicate key \"file\""},
      {"duplicate key in a record",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"type": 1, "type": 2}}]})",
       "blocks[0].extended: duplicate key \"type\""},
      {"the same key in two objects", R"({"product_id": 1, "blocks": [{"file": "main.bin"}, {"file": "prompts.bin"}]})",
       ""},
      {"syntax: stray bracket", "{\"product_id\": 1,\n  \"blocks\": [}\n",
       "manifest.json: line 2, column 14: unexpected '}' where the manifest needs a value"},
      {"syntax: unquoted key", "{\"product_id\": 1,\n  blocks: []}\n",
       "manifest.json: line 2, column 3: not a JSON value at 'b' where the manifest needs a key in double quotes"},
      {"syntax: unquoted key at the start of a line", "{\"product_id\": 1,\nblocks: []}\n",
       "manifest.json: line 2, column 1: not a JSON value at 'b' where the manifest needs a key in double quotes"},
      {"syntax: junk in the last byte", "{\"product_id\": 1, \"blocks\": []}x", "line 1, column 32: "},
      {"file name with a 0 byte",
       R"({"product_id": 1, "blocks": [{"file": "main.bin", "extended": {"file_name": "A\u0000B"}}]})",
       "blocks[0].extended.file_name: contains a 0 byte"},
      {"syntax: cut short", "{\"product_id\": 1,\n  \"blocks\": [",
       "line 2, column 14: the file ends where the manifest needs a value"},
      {"syntax: bad literal", "{\"product_id\": tru, \"blocks\": []}", "line 1, column 19: not a JSON value at 'tru,'"},
  };
  for (const manifest_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites manifest.json, which is why some expected messages can begin with that
    // name.
    const fs::path m = write_manifest(c.manifest);
    const run_result r = build(m, dir / "out.bin");
    if (*c.message == '\0') {
      EXPECT_EQ(r.code, kExitOk) << r.err;
    } else {
      EXPECT_EQ(r.code, kExitFailure);
      EXPECT_TRUE(contains(r.err, c.message)) << r.err;
      // The JSON library's raw exception text must not reach the user; errors are worded by the
      // program itself.
      EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;
    }
    std::error_code ec;
    // Clears the output of an accepted row before the next one. After a refused build there is
    // nothing to remove, which is not an error, and the error_code form keeps other failures from
    // throwing.
    fs::remove(dir / "out.bin", ec);
  }
}

// "vp_version": "a.b.c" lands in the record's build (+32), major (+16) and minor (+20) fields,
// where the voice-prompt-comparing update reads it.
TEST_F(packing, VoicePromptVersionFillsBuildMajorAndMinor) {
  const fs::path m = write_manifest(
      R"({"product_id": "0x5A21", "blocks": [{"file": "main.bin", "extended": {"version": [4, 5, 2, 6, 7]}},
          {"file": "prompts.bin", "extended": {"type": 1, "vp_version": "1.2.3"}}]})");
  const run_result r = build(m, dir / "out.bin");
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const std::string out = (dir / "out.bin").string();
  extended_record records[2];
  // Reads the records back from the finished file, so the check covers what was written and not
  // just how the manifest was parsed.
  ASSERT_EQ(read_extended_table_file(out.c_str(), records, 2), 0);
  EXPECT_EQ(records[1].build, 1);
  EXPECT_EQ(records[1].major, 2);
  EXPECT_EQ(records[1].minor, 3);
  // Stays 0 although the manifest gives this block type 1, so the two are different fields.
  EXPECT_EQ(records[1].kind, 0);
  EXPECT_EQ(records[1].third, 0);
  // The array form has another order: its first number is the major and its fifth the build, while
  // the text form puts the build first.
  EXPECT_EQ(records[0].major, 4);
  EXPECT_EQ(records[0].build, 7);

  // Each fragment is whatever follows "vp_version": in the manifest, so text brings its own quotes
  // and the bare 123 is a JSON number. The "both forms" row ends its text early and goes on to add
  // a second key.
  const std::vector<manifest_case> cases = {
      {"bytes at their bounds", R"("0.255.0")", ""},
      {"leading zeros", R"("01.002.3")", ""},
      {"both forms", R"("1.2.3", "version": [1, 2, 0, 0, 3])",
       "blocks[0].extended: \"version\" and \"vp_version\" both fill the record's version; give one"},
      {"a number", "123", "blocks[0].extended.vp_version: expected text \"a.b.c\""},
      {"two numbers", R"("1.2")", "blocks[0].extended.vp_version: \"1.2\" is not three numbers a.b.c"},
      {"four numbers", R"("1.2.3.4")", "\"1.2.3.4\" is not three numbers a.b.c"},
      {"an empty number", R"("1..3")", "\"1..3\" is not three numbers a.b.c"},
      {"empty", R"("")", "\"\" is not three numbers a.b.c"},
      {"a sign", R"("+1.2.3")", "is not three numbers a.b.c"},
      {"a blank", R"("1.2.3 ")", "is not three numbers a.b.c"},
      {"above a byte", R"("1.256.3")",
       "blocks[0].extended.vp_version: 256 in \"1.256.3\" is out of range (0 to 255, the byte the headset reports)"},
      {"beyond 32 bits", R"("1.2.99999999999")", "99999999999 in \"1.2.99999999999\" is out of range"},
  };
  for (const manifest_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fragment "0.255.0" gives {"product_id": 1, "blocks": [{"file": "main.bin", "extended":
    // {"vp_version": "0.255.0"}}]}; the closing brackets end the record, the block, the list and
    // the manifest in turn.
    const fs::path path = write_manifest(std::string(R"({"product_id": 1, "blocks": [{"file": "main.bin", )") +
                                         R"("extended": {"vp_version": )" + c.manifest + "}}]}");
    const run_result b = build(path, dir / "vp.bin");
    if (*c.message == '\0') {
      EXPECT_EQ(b.code, kExitOk) << b.err;
    } else {
      EXPECT_EQ(b.code, kExitFailure);
      EXPECT_TRUE(contains(b.err, c.message)) << b.err;
    }
  }
}

struct usable_case {
  const char* name;
  const char* manifest;
  const char* note;  // empty: no note
};

TEST_F(packing, InspectNamesTheProductFieldAndSaysWhenNoProcedureCanUseTheContainer) {
  // The rows vary the number of blocks and the magic, which is on unless the manifest turns it
  // off. One block is enough with magic but not without it, and no blocks is too few either way.
  const std::vector<usable_case> cases = {
      {"no blocks", R"({"product_id": "0x5A21", "blocks": []})",
       "no update procedure can use it: it has no blocks, and every update procedure needs at least 1"},
      {"one block without magic", R"({"product_id": "0x5A21", "magic": false, "blocks": [{"file": "main.bin"}]})",
       "no update procedure can use it: without magic only the classic and ZR procedures take it, and they need 2 "
       "blocks"},
      {"one block", R"({"product_id": "0x5A21", "blocks": [{"file": "main.bin"}]})", ""},
      {"two blocks without magic",
       R"({"product_id": "0x5A21", "magic": false, "blocks": [{"file": "main.bin"}, {"file": "prompts.bin"}]})", ""},
  };
  for (const usable_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path m = write_manifest(c.manifest);
    const run_result b = build(m, dir / "c.bin");
    ASSERT_EQ(b.code, kExitOk) << b.err;
    const run_result r = inspect(dir / "c.bin");
    // A container that no procedure can use is still a successful inspection; the verdict appears
    // in the text and not in the exit status.
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_TRUE(contains(r.out, "product_id:  0x00005A21 (the USB product ID it is made for)\n")) << r.out;
    // The expected line is chosen by searching the row's manifest for this exact spelling, space
    // included, so a row written as "magic":false would be held to the wrong one.
    EXPECT_TRUE(contains(r.out, contains(c.manifest, "\"magic\": false")
                                    ? "result:      intact, file version 1 (-14 File version 1)\n"
                                    : "result:      valid, product_id field 0x00005A21\n"))
        << r.out;
    if (*c.note == '\0')
      EXPECT_FALSE(contains(r.out, "usable:")) << r.out;
    else
      EXPECT_TRUE(contains(r.out, std::string("usable:      ") + c.note + "\n")) << r.out;
    // The JSON form must reach the same verdict as the text form for the same file.
    const run_result j = inspect(dir / "c.bin", true);
    EXPECT_TRUE(contains(j.out, *c.note == '\0' ? "\"usable\": true" : "\"usable\": false")) << j.out;
  }
}

// A marked header that claims `entries` entries of zeros, and holds them.
std::vector<std::uint8_t> zero_entries(std::uint32_t entries) {
  std::vector<std::uint8_t> c(static_cast<std::size_t>(block_entry_offset(entries)));
  set_header_magic(c, kContainerMagic);
  set_header_block_count(c, entries);
  return c;
}

// The entries are listed as they are read: what the tool holds does not grow with the table,
// whatever the header claims (before, a 256 MB file of zero entries took gigabytes).
TEST_F(packing, InspectHoldsLittleWhateverTheTableClaims) {
  constexpr std::uint32_t kEntries = 64 * 1024;  // a 2 MiB table
  const fs::path table = dir.bytes("table.bin", zero_entries(kEntries));
  auto claims_more = zero_entries(kEntries);
  set_header_block_count(claims_more, 0x7FFFFFFF);
  const fs::path short_table = dir.bytes("short.bin", claims_more);
  struct memory_case {
    const char* name;
    fs::path file;
    bool json;
    std::uint64_t lines;  // what the listing writes, so it is known to be whole
  };
  // Text: four header lines, a blank and the column titles, then one line per entry (and one for
  // the missing ones), a blank. JSON: seven lines per entry and the members around them.
  const memory_case cases[] = {
      {"text", table, false, 4 + 2 + kEntries + 1},
      {"json", table, true, 7ull * kEntries + 14},
      {"text, entries missing", short_table, false, 4 + 2 + kEntries + 1 + 1},
      {"json, entries missing", short_table, true, 7ull * kEntries + 15},
  };
  for (const memory_case& c : cases) {
    SCOPED_TRACE(c.name);
    counting_sink sink;
    std::ostream out(&sink);
    std::ostringstream err;
    int code = -1;
    const std::size_t largest =
        testing_support::largest_allocation_during([&] { code = run_inspect(c.file.string(), c.json, out, err); });
    EXPECT_EQ(code, kExitFailure) << err.str();  // every zero entry names the header's bytes without their digest
    EXPECT_LT(largest, kMuchMemory);
    EXPECT_EQ(sink.lines, c.lines);
  }
}

// Entries that share one block are hashed only while their lengths fit in the file, as the
// verification allows; the rest are listed as unchecked, and said so.
TEST_F(packing, InspectHashesNoMoreThanTheFileHolds) {
  constexpr std::uint32_t kEntries = 256;
  constexpr std::uint32_t kBlock = 64 * 1024;
  std::vector<std::uint8_t> c = zero_entries(kEntries);
  const auto data_at = static_cast<std::uint32_t>(c.size());
  const std::vector<std::uint8_t> block(kBlock, 0x5A);
  const md5_digest digest = md5(block.data(), block.size());
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    set_entry_offset(c, i, data_at);
    set_entry_length(c, i, kBlock);
    std::copy(digest.begin(), digest.end(), c.begin() + static_cast<std::ptrdiff_t>(block_entry_offset(i)) + 16);
  }
  c.insert(c.end(), block.begin(), block.end());
  const fs::path file = dir.bytes("shared.bin", c);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    testing_support::scoped_counting_md5 counted;
    const run_result r = inspect(file, json);
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, "zr-fwpack: invalid container: -12 Invalid firmware file\n");
    EXPECT_LE(counted.counter.bytes(), c.size());
    // The file holds the table and the block once: one entry's digest fits, no second does.
    const std::uint64_t fits = 1;
    if (json) {
      const auto j = nlohmann::json::parse(r.out);
      EXPECT_EQ(j["blocks_unchecked"], kEntries - fits);
      EXPECT_EQ(j["blocks"][0]["check"], "ok");
      EXPECT_EQ(j["blocks"][1]["check"], "unchecked");
    } else {
      EXPECT_TRUE(contains(r.out, "0      0x00002024  65536       ")) << r.out.substr(0, 400);
      EXPECT_TRUE(contains(r.out, " ok\n1      0x00002024")) << r.out.substr(0, 400);
      EXPECT_TRUE(contains(r.out, "\nunchecked:   255 blocks: the block lengths add up to more than the file's " +
                                      std::to_string(c.size()) + " bytes\n"))
          << r.out.substr(r.out.size() - 300);
    }
  }
}

// Each entry's check at the edges of the file and of the digest budget: a block may end at the
// file's end, and the digests may cover the file's size exactly.
TEST_F(packing, InspectChecksEachEntryUpToTheEdges) {
  std::vector<std::uint8_t> c = zero_entries(4);
  const auto size = static_cast<std::uint32_t>(c.size());
  const std::uint8_t nothing = 0;
  const md5_digest empty = md5(&nothing, 0);
  const auto put = [&](std::uint32_t i, std::uint32_t offset, std::uint32_t length, const md5_digest& d) {
    set_entry_offset(c, i, offset);
    set_entry_length(c, i, length);
    std::copy(d.begin(), d.end(), c.begin() + static_cast<std::ptrdiff_t>(block_entry_offset(i)) + 16);
  };
  put(0, size, 0, empty);      // nothing, at the end: inside
  put(1, 0, size, {});         // the whole file: the whole budget
  put(2, 0, 1, {});            // one byte more than the budget
  put(3, size - 1, 2, empty);  // past the end
  const run_result r = inspect(dir.bytes("edges.bin", c), true);
  EXPECT_EQ(r.code, kExitFailure);
  const auto j = nlohmann::json::parse(r.out);
  const char* expected[] = {"ok", "mismatch", "unchecked", "outside"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(j["blocks"][i]["check"], expected[i]) << i;
  EXPECT_EQ(j["blocks_unchecked"], 1);
}

// The JSON form is written as it is read, laid out exactly as the whole document would be.
TEST_F(packing, InspectJsonIsOneDocumentInTheLibrarysLayout) {
  auto records = [] {
    container_spec spec;
    spec.product_id = 0x5A22;
    for (int i = 0; i < 3; ++i) {
      extended_info x;
      x.block_type = i;
      x.version = {1, 2, 3, 4, i};
      x.file_name = i == 2 ? "\xFFZR.BIN" : "ZR.BIN";  // not UTF-8: shown, not thrown
      spec.blocks.push_back({std::vector<std::uint8_t>(100 + i, static_cast<std::uint8_t>(i)), x, {}});
    }
    return build_container(spec);
  }();
  auto damaged = records;
  damaged.back() ^= 1;
  auto missing = records;
  set_header_block_count(missing, 1000);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> files = {
      {"records", records},
      {"damaged", damaged},
      {"entries missing", missing},
      {"no header", std::vector<std::uint8_t>(20)},
      {"zero bytes", std::vector<std::uint8_t>(100)},
      {"negative count",
       [] {
         auto c = zero_entries(0);
         set_header_block_count(c, 0xFFFFFFFF);
         return c;
       }()},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const run_result r = inspect(dir.bytes("j.bin", bytes), true);
    ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j.dump(2) + "\n", r.out);
    EXPECT_EQ(j["valid"], r.code == kExitOk);
  }
  const auto j = nlohmann::json::parse(inspect(dir.bytes("r.bin", records), true).out);
  EXPECT_EQ(j["extended"].size(), 3u);
  EXPECT_EQ(j["extended"][2]["file_name"], "\xEF\xBF\xBDZR.BIN");
  EXPECT_EQ(j["extended"][2]["version"], nlohmann::json::parse("[1, 2, 3, 4, 2]"));
}

struct refusal_case {
  const char* name;
  std::vector<std::string> args;
  int code;
  std::string message;  // a part of the error output
};

// Each input or command line the tool cannot use is refused, with the reason.
TEST_F(packing, RefusalsSayWhy) {
  const std::string out_a = (dir / "a.bin").string(), out_b = (dir / "b.bin").string();
  const std::string loop = dir.link("loop.bin", "loop.bin").string();
  const std::string through_loop = dir.link("into.bin", "loop.bin").string();
  const std::string missing = (dir / "none.bin").string();
  const std::string zeros = dir.bytes("zeros.bin", std::vector<std::uint8_t>(100)).string();
  const std::string header_of_zeros = dir.bytes("header.bin", std::vector<std::uint8_t>(36)).string();
  const std::string in_a_file = (dir / "zeros.bin" / "c.bin").string();
  const std::string m = manifest.string();
  const std::string not_a_container = "it has no container marker and no blocks";
  const std::vector<refusal_case> cases = {
      {"100 zero bytes", {"inspect", zeros}, kExitFailure, "zr-fwpack: not a firmware container: " + not_a_container},
      {"a header of zeros", {"inspect", header_of_zeros}, kExitFailure, not_a_container},
      {"100 zero bytes as JSON", {"inspect", zeros, "--json"}, kExitFailure, not_a_container},
      {"a link loop",
       {"inspect", loop},
       kExitFailure,
       "zr-fwpack: cannot open " + loop + ": -11 File not found (Too many levels of symbolic links)"},
      {"a link into a loop", {"inspect", through_loop}, kExitFailure, "(Too many levels of symbolic links)"},
      {"missing",
       {"inspect", missing},
       kExitFailure,
       "zr-fwpack: cannot open " + missing + ": -11 File not found (No such file or directory)"},
      {"below a file", {"inspect", in_a_file}, kExitFailure, ": -11 File not found (Not a directory)"},
      {"a link loop as the manifest", {"build", loop, "-o", out_a}, kExitFailure, "Too many levels of symbolic links"},
      {"two outputs",
       {"build", m, "-o", out_a, "-o", out_b},
       kExitUsage,
       "zr-fwpack: the output is given twice ('" + out_a + "' and '" + out_b + "'); give -o once"},
      {"two outputs, long forms",
       {"build", m, "--output=" + out_a, "--output", out_b},
       kExitUsage,
       "the output is given twice"},
      {"the same output twice",
       {"build", m, "-o", out_a, "--output=" + out_a},
       kExitUsage,
       "the output is given twice"},
      {"two inputs", {"inspect", zeros, zeros}, kExitUsage, "unexpected argument"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = command_line(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(fs::exists(out_a));
    EXPECT_FALSE(fs::exists(out_b));
  }
  // What stays accepted: the marker with no blocks is a container, if one no update can use.
  const run_result one = command_line({"build", m, "--output", out_a});
  EXPECT_EQ(one.code, kExitOk) << one.err;
  EXPECT_EQ(command_line({"inspect", out_a, "--json", "--json"}).code, kExitOk);
  const fs::path none = write_manifest(R"({"product_id": 1, "blocks": []})", "none.json");
  ASSERT_EQ(command_line({"build", none.string(), "-o", out_b}).code, kExitOk);
  const run_result empty = command_line({"inspect", out_b});
  EXPECT_EQ(empty.code, kExitOk) << empty.err;
  EXPECT_TRUE(contains(empty.out, "usable:      no update procedure can use it: it has no blocks")) << empty.out;
  // Without the marker, the same bytes are nothing: the build says the updater refuses them.
  const fs::path unmarked = write_manifest(R"({"product_id": 1, "magic": false, "blocks": []})", "unmarked.json");
  ASSERT_EQ(command_line({"build", unmarked.string(), "-o", out_b}).code, kExitOk);
  const run_result refused = command_line({"inspect", out_b, "--json"});
  EXPECT_EQ(refused.code, kExitFailure);
  const auto j = nlohmann::json::parse(refused.out);
  EXPECT_EQ(j["valid"], false);
  EXPECT_EQ(j["invalid_reason"], "not a firmware container: it has no container marker and no blocks");
  EXPECT_FALSE(j.contains("usable"));
}

TEST_F(packing, WarningForNoBlocksSaysTheUpdaterRefusesTheContainer) {
  const fs::path m = write_manifest(R"({"product_id": 1, "blocks": []})");
  const run_result r = build(m, dir / "empty.bin");
  EXPECT_EQ(r.code, kExitOk);
  // Compares the whole error output, so the warning must be the only thing written there, while
  // the exit status stays that of a success.
  EXPECT_EQ(r.err, "zr-fwpack: warning: " + (dir / "empty.bin").string() +
                       " has no blocks; the updater refuses such a container\n");
}

}  // namespace
}  // namespace zr::fwpack
