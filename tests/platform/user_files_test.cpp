// SPDX-License-Identifier: GPL-3.0-or-later
// The output writer and the bounded reader over the files a user may name: what is at the
// path decides whether it is replaced or read, and nothing is destroyed or held unbounded.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/input_file.hpp"
#include "platform/output_file.hpp"
#include "support/hostile_files.hpp"

namespace zr {
namespace {

namespace fs = std::filesystem;
using testing_files::read_text;
using testing_files::scratch_dir;

// Runs the output writer and the input reader against real files, links, FIFOs and devices made in
// scratch folders. The two tables pair a function that makes the node with the expected result,
// and the output table adds a check of what is there afterwards. Other tests drive output_file by
// hand in the order check, create, write, commit; until the commit the data sits in a file ending
// in ".part", which has_temporary looks for. On the input side a refusal by check_input_file must
// be repeated word for word by read_input_file.
bool has_temporary(const scratch_dir& dir) {
  for (const auto& name : dir.names())
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return true;
  return false;
}

// link0 -> link1 -> ... -> end.bin, `n` links in all.
fs::path link_chain(const scratch_dir& d, int n) {
  // For n = 2 this makes link0 -> link1 and link1 -> end.bin. end.bin itself is not made, so the
  // chain dangles and a successful write has to create it.
  for (int i = 0; i < n; ++i)
    d.link("link" + std::to_string(i), i + 1 < n ? "link" + std::to_string(i + 1) : std::string("end.bin"));
  return d / "link0";
}

// A row runs as make, then the write, then after, all on the same folder. message is compared only
// when ok is false.
struct output_case {
  const char* name;
  // Makes what is at the output; returns the path to write, or empty to skip the case.
  std::function<fs::path(const scratch_dir&)> make;
  bool ok;
  const char* message;  // part of error() when refused
  // What must hold afterwards (the link still a link, the node still a node, ...).
  std::function<void(const scratch_dir&)> after;
};

TEST(OutputFile, HostileOutputsAreRefusedOrWrittenThroughWithoutLoss) {
  // Uses symlink_status, which does not follow links, so a link is seen as a link and not as what
  // it points to. The inner function captures by copy because it is called long after still has
  // returned.
  const auto still = [](const char* name, fs::file_type type) {
    return [=](const scratch_dir& d) { EXPECT_EQ(fs::symlink_status(d / name).type(), type) << name; };
  };
  const std::vector<output_case> cases = {
      {"missing file", [](const scratch_dir& d) { return d / "new.bin"; }, true, "",
       [](const scratch_dir& d) { EXPECT_EQ(read_text(d / "new.bin"), "payload"); }},
      {"regular file", [](const scratch_dir& d) { return d.file("old.bin", "old"); }, true, "",
       [](const scratch_dir& d) { EXPECT_EQ(read_text(d / "old.bin"), "payload"); }},
      {"directory", [](const scratch_dir& d) { return d.folder("dir"); }, false, "dir: it is a directory",
       still("dir", fs::file_type::directory)},
      {"root", [](const scratch_dir&) { return fs::path("/"); }, false, "cannot write /: it is a directory", {}},
      {"name ending in a slash",
       [](const scratch_dir& d) { return fs::path((d / "none").string() + "/"); },
       false,
       "names a directory",
       {}},
      {"FIFO", [](const scratch_dir& d) { return d.fifo("pipe"); }, false, "it is a FIFO, not a regular file",
       still("pipe", fs::file_type::fifo)},
      {"device node", [](const scratch_dir& d) { return d.null_device("null"); }, false,
       "it is a character device, not a regular file", still("null", fs::file_type::character)},
      {"symlink to a file",
       [](const scratch_dir& d) {
         // The old content is there so that the check afterwards can tell a file written through
         // the link from one left alone.
         d.file("real.bin", "old");
         return d.link("link.bin", "real.bin");
       },
       true, "",
       [](const scratch_dir& d) {
         EXPECT_TRUE(fs::is_symlink(d / "link.bin"));
         EXPECT_EQ(read_text(d / "real.bin"), "payload");
       }},
      {"dangling symlink", [](const scratch_dir& d) { return d.link("dangling", "made.bin"); }, true, "",
       [](const scratch_dir& d) {
         // Both checks are needed: the link must survive, and the file it names must now exist
         // with the payload.
         EXPECT_TRUE(fs::is_symlink(d / "dangling"));
         EXPECT_EQ(read_text(d / "made.bin"), "payload");
       }},
      {"symlink to a FIFO",
       [](const scratch_dir& d) {
         d.fifo("pipe");
         return d.link("to-pipe", d / "pipe");
       },
       false, "which is a FIFO, not a regular file", still("pipe", fs::file_type::fifo)},
      {"symlink to a directory",
       [](const scratch_dir& d) {
         d.folder("dir");
         return d.link("to-dir", "dir");
       },
       false, "which is a directory", still("to-dir", fs::file_type::symlink)},
      {"symlink loop",
       [](const scratch_dir& d) {
         d.link("a", "b");
         return d.link("b", "a");
       },
       false,
       "Too many levels of symbolic links",
       {}},
      // The system's own bound on a chain of links: 40 are followed, a 41st is a loop.
      {"chain of 40 links", [](const scratch_dir& d) { return link_chain(d, 40); }, true, "",
       [](const scratch_dir& d) { EXPECT_EQ(read_text(d / "end.bin"), "payload"); }},
      {"chain of 41 links",
       [](const scratch_dir& d) { return link_chain(d, 41); },
       false,
       "Too many levels of symbolic links",
       {}},
      {"missing folder",
       [](const scratch_dir& d) { return d / "no-such-folder" / "out.bin"; },
       false,
       "cannot create a file in",
       {}},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows use the same names, such as dir and pipe, so each one gets a folder of its own.
    scratch_dir dir;
    const fs::path out = c.make(dir);
    // Leaves out this row only; GTEST_SKIP would return from the whole test and drop the rows
    // after it.
    if (out.empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made here (needs root)\n";
      continue;
    }
    std::string error;
    const std::string payload = "payload";
    EXPECT_EQ(write_output_file(out, payload.data(), payload.size(), {}, error), c.ok);
    if (c.ok)
      EXPECT_EQ(error, "");
    else
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Rows that end in {} have no check, and calling an empty std::function throws.
    if (c.after) c.after(dir);
    EXPECT_FALSE(has_temporary(dir)) << "a temporary file was left";
  }
}

TEST(OutputFile, AnOutputThatIsAnInputIsRefusedHoweverItIsNamed) {
  scratch_dir dir;
  const fs::path input = dir.file("manifest.json", "{}");
  const fs::path other = dir.file("block.bin", "block");
  // A hard link is a second name for one file, with no link to resolve, so comparing paths cannot
  // find it; the files' identity has to be compared.
  fs::create_hard_link(input, dir / "hard.json");
  const std::vector<std::pair<const char*, fs::path>> names = {
      {"the same path", input},           {"through a symlink", dir.link("link.json", "manifest.json")},
      {"a hard link", dir / "hard.json"}, {"a path with a dot segment", dir.path() / "." / "manifest.json"},
      {"the second input", other},
  };
  for (const auto& [how, out] : names) {
    SCOPED_TRACE(how);
    std::string error;
    // The payload "x" differs from the content of both inputs, so a write that got through would
    // show in the reads after the loop.
    EXPECT_FALSE(write_output_file(out, "x", 1, {input, other}, error));
    EXPECT_NE(error.find("is the same file as the input"), std::string::npos) << error;
  }
  EXPECT_EQ(read_text(input), "{}");
  EXPECT_EQ(read_text(other), "block");
  std::string error;
  // The same inputs with a new name must pass, which shows that the refusals come from the match
  // and not from inputs being given.
  EXPECT_TRUE(write_output_file(dir / "out.bin", "x", 1, {input, other}, error)) << error;
}

TEST(OutputFile, AnUncommittedWriteLeavesTheTargetAsItWas) {
  scratch_dir dir;
  const fs::path target = dir.file("keep.bin", "old");
  const fs::path link = dir.link("link.bin", "keep.bin");
  {
    // out leaves this block without a commit, so its destruction has to remove the temporary file
    // that was still there at the last check inside.
    output_file out;
    ASSERT_TRUE(out.check(link));
    // check follows the link, so target() is the file behind it and not the path that was passed
    // in.
    EXPECT_EQ(out.target(), target);
    ASSERT_TRUE(out.create());
    ASSERT_TRUE(out.write("new", 3));
    EXPECT_TRUE(has_temporary(dir));
  }
  EXPECT_FALSE(has_temporary(dir));
  EXPECT_EQ(read_text(target), "old");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(OutputFile, TheTemporaryFileGoesBesideTheResolvedTarget) {
  scratch_dir dir;
  dir.folder("real");
  dir.file("real/fw.bin", "old");
  dir.folder("links");
  // The link's target is relative to the folder links, not to the working directory, so resolving
  // it wrongly would miss real/fw.bin.
  const fs::path link = dir.link("links/fw.bin", "../real/fw.bin");
  output_file out;
  ASSERT_TRUE(out.check(link));
  ASSERT_TRUE(out.create());
  std::vector<std::string> beside_target, beside_link;
  // Both folders are listed after create and before commit, the only time the temporary file
  // exists.
  for (const auto& e : fs::directory_iterator(dir / "real")) beside_target.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(dir / "links")) beside_link.push_back(e.path().filename().string());
  // Two entries are fw.bin and the temporary file; the one entry beside the link is the link
  // itself. Beside its target the temporary file is on the same file system, which a rename needs.
  EXPECT_EQ(beside_target.size(), 2u);
  EXPECT_EQ(beside_link.size(), 1u);
  ASSERT_TRUE(out.write("new", 3));
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(read_text(dir / "real/fw.bin"), "new");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(OutputFile, ANodeThatAppearsWhileWritingIsNotReplaced) {
  scratch_dir dir;
  output_file out;
  ASSERT_TRUE(out.check(dir / "late"));
  ASSERT_TRUE(out.create());
  // The FIFO must appear after check and create, when the path was still free, so only a look
  // during commit can find it. An empty path would mean no FIFO was made and the test would show
  // nothing.
  ASSERT_FALSE(dir.fifo("late").empty());
  EXPECT_FALSE(out.commit());
  EXPECT_NE(out.error().find("is now a FIFO"), std::string::npos) << out.error();
  EXPECT_EQ(fs::symlink_status(dir / "late").type(), fs::file_type::fifo);
  // out is still alive here, so the failed commit itself must have removed the temporary file, not
  // the destructor.
  EXPECT_FALSE(has_temporary(dir));
}

struct input_case {
  const char* name;
  std::function<fs::path(const scratch_dir&)> make;
  const char* message;  // empty: accepted
};

TEST(InputFile, WhatIsNotARegularFileWithinTheLimitIsRefusedFromItsSize) {
  // 256 << 20 is 268435456, the number in the expected message. The files of this size are sparse:
  // they report the length without filling the disk.
  constexpr std::uint64_t kLimit = 256ull << 20;
  const std::vector<input_case> cases = {
      {"small file", [](const scratch_dir& d) { return d.file("a.bin", "abc"); }, ""},
      {"sparse file at the limit", [](const scratch_dir& d) { return d.sparse("at.bin", kLimit); }, ""},
      {"sparse file just over the limit", [](const scratch_dir& d) { return d.sparse("over.bin", kLimit + 1); },
       "over.bin: 268435457 bytes, more than the test limit (268435456 bytes)"},
      {"missing", [](const scratch_dir& d) { return d / "none.bin"; }, "none.bin: No such file or directory"},
      {"directory", [](const scratch_dir& d) { return d.folder("dir"); }, "dir: Is a directory"},
      {"FIFO", [](const scratch_dir& d) { return d.fifo("pipe"); }, "pipe: a FIFO, not a regular file"},
      {"/dev/zero", [](const scratch_dir&) { return fs::path("/dev/zero"); },
       "/dev/zero: a character device, not a regular file"},
      {"symlink to /dev/zero", [](const scratch_dir& d) { return d.link("zero", "/dev/zero"); },
       "zero: a character device, not a regular file"},
  };
  for (const input_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const fs::path p = c.make(dir);
    // No file in the table has 99 bytes, so the checks below show that size is set both ways: to
    // the file's size when accepted, to 0 when refused.
    std::uint64_t size = 99;
    const std::string error = check_input_file(p, kLimit, "the test limit", size);
    // An accepted file is only checked, not read, so the one at the limit never takes 256 MiB of
    // memory here.
    if (*c.message == '\0') {
      EXPECT_EQ(error, "");
      EXPECT_EQ(size, fs::file_size(p));
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      // rfind from position 0 can match only at the start, so this tests the prefix.
      EXPECT_EQ(error.rfind("cannot read ", 0), 0u) << error;
      EXPECT_EQ(size, 0u);
      // The reader refuses it the same way, before it holds anything.
      std::vector<std::uint8_t> bytes{1, 2, 3};
      std::string read_error;
      EXPECT_FALSE(read_input_file(p, kLimit, "the test limit", bytes, read_error));
      EXPECT_EQ(read_error, error);
      // Capacity and not just size: the vector came in with three bytes, and clear() alone would
      // keep their memory.
      EXPECT_EQ(bytes.capacity(), 0u);
    }
  }
}

TEST(InputFile, TheLimitIsInclusive) {
  scratch_dir dir;
  const fs::path p = dir.file("ten.bin", "0123456789");
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(read_input_file(p, 10, "ten bytes", bytes, error)) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  // bytes still holds the ten bytes of the read before, so the refusal has to empty it as well as
  // report the error.
  EXPECT_FALSE(read_input_file(p, 9, "nine bytes", bytes, error));
  EXPECT_EQ(error, "cannot read " + p.string() + ": 10 bytes, more than nine bytes (9 bytes)");
  EXPECT_TRUE(bytes.empty());
  // With a limit of 0 an empty file still fits, so 0 is a real bound here and an empty result is
  // no failure.
  EXPECT_TRUE(read_input_file(dir.file("empty.bin", ""), 0, "nothing", bytes, error)) << error;
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace zr
