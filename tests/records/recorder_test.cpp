// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's lines (what each call writes, flushed as it goes), the reader's refusals of
// what no recorder writes, and the digest that names a record's container.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/hid_record.hpp"
#include "platform/hid_replay.hpp"
#include "support/hostile_files.hpp"

namespace zr {
namespace {

using testing_files::read_text;
using testing_files::scratch_dir;

// A backend with fixed answers; a read takes 40 ms of the clock.
class canned_hid final : public hid_backend {
 public:
  // The path holds quotes, a backslash, a control byte and a byte above 0x7f, so one enumerate
  // exercises the escaping of each kind.
  std::vector<hid_interface_info> enumerate(std::uint16_t, std::uint16_t) override {
    return {{"dev/\"odd\"\\path\x01\xe9", 0x3A5C, 0x5410, 0xFF00, 1, {}}};
  }
  // The address of token_ serves only as a non-null handle and is never read through. "missing" is
  // the one path that fails to open.
  hid_handle open(const std::string& path) override {
    return path == "missing" ? nullptr : reinterpret_cast<hid_handle>(&token_);
  }
  void close(hid_handle) override {}
  int write(hid_handle, const std::uint8_t*, std::size_t len) override { return static_cast<int>(len); }
  int read(hid_handle, std::uint8_t* buf, std::size_t len, int) override {
    // Moves the installed clock during the call, so a read is recorded with "ms":40 and the next
    // call starts 40 ms later.
    sleep_ms(40);
    std::memset(buf, 0, len);
    buf[0] = 0x01;
    buf[1] = 0x05;
    buf[3] = 0x07;
    // Shorter than the buffers the tests pass, so the result and the requested length differ in
    // the record. Bytes 2 and 4 of the five are zero, and the last of them is what the hex text
    // leaves off.
    return 5;
  }
  // A fixed failure, so that a negative result is recorded too: it appears as -2.
  int set_output_report(hid_handle, const std::uint8_t*, std::size_t) override { return kHidGone; }
  int get_input_report(hid_handle, std::uint8_t* buf, std::size_t len) override {
    std::memset(buf, 0, len);
    buf[0] = 2;
    buf[1] = 1;
    buf[2] = 0xAB;
    return static_cast<int>(len);
  }
  void flush_input(hid_handle) override {}

 private:
  int token_ = 0;
};

// Counts on the text ending in a newline, as the recorder's lines do: end is then a real position
// and each pass moves start forward.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Members are built in this order and destroyed in reverse: the clock exists before its guard
// installs it, and the backend outlives any recorder a test holds as a local.
struct recorder_fixture : testing::Test {
  virtual_clock clock{5000};
  scoped_clock clock_guard{clock};
  canned_hid inner;
  scratch_dir dir;

  // Opens the same r.jsonl on each call, and opening empties an existing file, so a test should
  // make one recorder only. The header line is written at construction, before any HID call.
  std::unique_ptr<hid_recorder> make() {
    std::string error;
    auto file = open_record_file((dir / "r.jsonl").string(), error);
    EXPECT_TRUE(file) << error;
    hid_record_header h;
    h.program = "zr-updater-cli 1.0.0";
    h.command = "update";
    h.clock = "virtual";
    h.product = "ZR1";
    h.firmware = "a.zrfw";
    h.sha256 = "00ff";
    return std::make_unique<hid_recorder>(inner, std::move(file), h);
  }
  // Reads the file from disk rather than asking the recorder, so it shows only what has already
  // been flushed.
  std::vector<std::string> lines() const { return lines_of(read_text(dir / "r.jsonl")); }
};

TEST_F(recorder_fixture, EachCallIsOneLineWithItsTimeBytesAndResult) {
  auto r = make();
  // Needed for the note further down, which goes to the installed backend; the other calls are
  // made on the recorder directly.
  scoped_hid_backend guard(*r);
  (void)r->enumerate(0x3A5C, 0);
  // The record numbers handles itself: the first successful open is 1, and the failed open after
  // it is written as 0.
  hid_handle h = r->open("p");
  (void)r->open("missing");
  // Only the first four bytes are set. The line keeps "len":1023 but its hex stops at the last
  // non-zero byte, "01050010".
  std::uint8_t command[1023] = {0x01, 0x05, 0x00, 0x10};
  (void)r->write(h, command, sizeof command);
  std::uint8_t answer[67] = {};
  (void)r->read(h, answer, sizeof answer, 60000);
  std::uint8_t report[62] = {0x01, 60, 0x20};
  (void)r->set_output_report(h, report, sizeof report);
  // Byte 0 carries the wanted report ID into the call, which the record keeps as "id":2.
  std::uint8_t input[62] = {2};
  (void)r->get_input_report(h, input, sizeof input);
  r->flush_input(h);
  note_hid_record("update_end", 0x5410, -6);
  r->close(h);
  // "t" is when a call began and "ms" how long it took: the read starts at 5000 and lasts 40, so
  // the next line has 5040. IDs are written in decimal, 0x3A5C as 14940 and 0x5410 as 21520, while
  // report bytes are hex, so 60 becomes 3c.
  const std::vector<std::string> expected = {
      "{\"zr_hid_record\":1,\"program\":\"zr-updater-cli 1.0.0\",\"command\":\"update\",\"clock\":\"virtual\","
      "\"product\":\"ZR1\",\"firmware\":\"a.zrfw\",\"sha256\":\"00ff\"}",
      "{\"t\":5000,\"ms\":0,\"call\":\"enumerate\",\"vid\":14940,\"pid\":0,\"devices\":[{\"path\":"
      "\"dev/\\\"odd\\\"\\\\path\\u0001\\u00e9\",\"vid\":14940,\"pid\":21520,\"page\":65280,\"usage\":1}]}",
      "{\"t\":5000,\"ms\":0,\"call\":\"open\",\"path\":\"p\",\"result\":1}",
      "{\"t\":5000,\"ms\":0,\"call\":\"open\",\"path\":\"missing\",\"result\":0}",
      "{\"t\":5000,\"ms\":0,\"call\":\"write\",\"handle\":1,\"dir\":\"out\",\"len\":1023,\"hex\":\"01050010\","
      "\"result\":1023}",
      "{\"t\":5000,\"ms\":40,\"call\":\"read\",\"handle\":1,\"timeout\":60000,\"dir\":\"in\",\"len\":67,"
      "\"hex\":\"01050007\",\"result\":5}",
      "{\"t\":5040,\"ms\":0,\"call\":\"output_report\",\"handle\":1,\"dir\":\"out\",\"len\":62,\"hex\":\"013c20\","
      "\"result\":-2}",
      "{\"t\":5040,\"ms\":0,\"call\":\"input_report\",\"handle\":1,\"id\":2,\"dir\":\"in\",\"len\":62,"
      "\"hex\":\"0201ab\",\"result\":62}",
      "{\"t\":5040,\"ms\":0,\"call\":\"flush\",\"handle\":1}",
      "{\"t\":5040,\"ms\":0,\"call\":\"note\",\"event\":\"update_end\",\"product\":21520,\"result\":-6}",
      "{\"t\":5040,\"ms\":0,\"call\":\"close\",\"handle\":1}",
  };
  EXPECT_EQ(lines(), expected);
}

TEST_F(recorder_fixture, LinesReachTheFileAsTheyAreWritten) {
  auto r = make();
  (void)r->enumerate(0x3A5C, 0);
  // Read while the recorder still holds the file: a crash now would keep both lines.
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_TRUE(r->complete());
}

TEST_F(recorder_fixture, NotesGoOnlyToTheInstalledRecorder) {
  auto r = make();
  note_hid_record("update", 1);
  // Still just the header: with no recorder installed the first note is dropped, not kept for
  // later.
  EXPECT_EQ(lines().size(), 1u);
  scoped_hid_backend guard(*r);
  note_hid_record("update", 1);
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(recorder_fixture, ReadsBackWhatItWrote) {
  auto r = make();
  (void)r->enumerate(0x3A5C, 0);
  hid_handle h = r->open("p");
  // The 59 zero bytes after 0xBB are left out of the hex text, so comparing all 65 below shows
  // that the reader puts them back from "len".
  std::uint8_t command[65] = {0x01, 0x06, 0x00, 0x02, 0xAA, 0xBB};
  (void)r->write(h, command, sizeof command);
  std::uint8_t answer[67] = {};
  (void)r->read(h, answer, sizeof answer, -1);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 5u);
  std::string error;
  auto e = parse_record_line(l[1], 2, error);
  ASSERT_TRUE(e) << error;
  EXPECT_EQ(e->devices.at(0).path, "dev/\"odd\"\\path\x01\xe9");
  e = parse_record_line(l[3], 4, error);
  ASSERT_TRUE(e) << error;
  EXPECT_EQ(e->data, std::vector<std::uint8_t>(command, command + sizeof command));
  e = parse_record_line(l[4], 5, error);
  ASSERT_TRUE(e) << error;
  EXPECT_EQ(e->timeout_ms, -1);
  EXPECT_EQ(e->ms, 40);
  // A read's data is sized by its result, 5, and not by the requested 67: "01050007" gets its
  // fifth byte, a zero, back.
  EXPECT_EQ(e->data, (std::vector<std::uint8_t>{0x01, 0x05, 0x00, 0x07, 0x00}));
}

TEST(RecordLines, WhatNoRecorderWritesIsRefusedWithItsLine) {
  struct bad_line {
    const char* text;
    const char* says;
  };
  const bad_line cases[] = {
      {"[1]", "not a JSON object"},
      {"{\"t\":1,\"ms\":0}", "\"call\" is missing"},
      {"{\"t\":1,\"ms\":0,\"call\":\"reboot\"}", "unknown call \"reboot\""},
      {"{\"t\":1.5,\"ms\":0,\"call\":\"flush\",\"handle\":1}", "no integer"},
      {"{\"t\":1234567890123456,\"ms\":0,\"call\":\"flush\",\"handle\":1}", "too long"},
      {"{\"t\":1,\"ms\":-1,\"call\":\"flush\",\"handle\":1}", "\"ms\" is out of range"},
      {"{\"t\":1,\"ms\":0,\"call\":\"write\",\"handle\":1,\"dir\":\"out\",\"len\":4097,\"hex\":\"\",\"result\":0}",
       "\"len\" is out of range"},
      {"{\"t\":1,\"ms\":0,\"call\":\"write\",\"handle\":1,\"dir\":\"out\",\"len\":2,\"hex\":\"010203\",\"result\":2}",
       "\"hex\" holds more bytes"},
      {"{\"t\":1,\"ms\":0,\"call\":\"write\",\"handle\":1,\"dir\":\"out\",\"len\":2,\"hex\":\"0G\",\"result\":2}",
       "no lower-case hex digit"},
      {"{\"t\":1,\"ms\":0,\"call\":\"write\",\"handle\":1,\"dir\":\"in\",\"len\":2,\"hex\":\"01\",\"result\":2}",
       "\"dir\" is not \"out\""},
      {"{\"t\":1,\"ms\":0,\"call\":\"read\",\"handle\":1,\"timeout\":5,\"dir\":\"in\",\"len\":67,\"hex\":\"0101\","
       "\"result\":1}",
       "more bytes than the result"},
      {"{\"t\":1,\"ms\":0,\"call\":\"read\",\"handle\":1,\"timeout\":5,\"dir\":\"in\",\"len\":67,\"hex\":\"\","
       "\"result\":68}",
       "\"result\" is out of range"},
      {"{\"t\":1,\"ms\":0,\"call\":\"flush\",\"handle\":1000001}", "\"handle\" is out of range"},
      {"{\"t\":1,\"ms\":0,\"call\":\"enumerate\",\"vid\":70000,\"pid\":0,\"devices\":[]}", "\"vid\" is out of range"},
      {"{\"t\":1,\"ms\":0,\"call\":\"enumerate\",\"vid\":1,\"pid\":0,\"devices\":[[[[[1]]]]]}", "nesting too deep"},
      {"{\"t\":1,\"ms\":0,\"call\":\"open\",\"path\":\"\\u0100\",\"result\":1}", "above 00ff"},
      {"{\"t\":1,\"ms\":0,\"call\":\"open\",\"path\":\"abc,\"result\":1}", "line 7: "},
      {"{\"t\":1,\"ms\":0,\"call\":\"flush\",\"handle\":1} x", "unexpected text"},
      {"{\"t\":1,\"ms\":0,\"call\":\"flush\",\"handle\":1,\"x\":tru}", "unknown word"},
      {"{\"t\":1,\"ms\":0,\"call\":\"open\",\"path\":\"ab\\u0041", "a string without its closing quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    // The parser sees one line at a time, so the number in its message is the one passed here.
    EXPECT_FALSE(parse_record_line(c.text, 7, error));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind("line 7: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // A device list longer than any bus holds is refused while it is read.
  std::string many = "{\"t\":1,\"ms\":0,\"call\":\"enumerate\",\"vid\":1,\"pid\":0,\"devices\":[";
  // The <= builds one entry more than the limit, the shortest list that must be refused.
  for (std::size_t i = 0; i <= kRecordDeviceLimit; ++i)
    many += std::string(i ? "," : "") + "{\"path\":\"p\",\"vid\":1,\"pid\":2,\"page\":3,\"usage\":4}";
  std::string error;
  EXPECT_FALSE(parse_record_line(many + "]}", 1, error));
  EXPECT_NE(error.find("a list longer than 256"), std::string::npos) << error;
}

TEST(RecordLines, WhatTheReaderAcceptsAtItsBounds) {
  std::string error;
  // Fields it does not know are passed over, whatever their kind; 15 digits are a number.
  auto e = parse_record_line(
      "{\"t\":999999999999999,\"ms\":0,\"call\":\"flush\",\"handle\":1000000,\"a\":true,\"b\":false,"
      "\"c\":null,\"d\":[],\"e\":{},\"f\":[[[[]]]]}",
      1, error);
  ASSERT_TRUE(e) << error;
  EXPECT_EQ(e->t, 999999999999999);
  EXPECT_EQ(e->handle, 1000000);
  e = parse_record_line(
      "{\"t\":1,\"ms\":0,\"call\":\"write\",\"handle\":1,\"dir\":\"out\",\"len\":4096,\"hex\":\"01\",\"result\":4096}",
      1, error);
  ASSERT_TRUE(e) << error;
  // One byte of hex with a length of 4096 is valid: the remaining 4095 bytes are filled in as
  // zeros.
  EXPECT_EQ(e->data.size(), 4096u);
  // Every byte escapes, the highest too.
  e = parse_record_line("{\"t\":1,\"ms\":0,\"call\":\"open\",\"path\":\"\\u00ff\\u0041\\/\\\"\",\"result\":2}", 1,
                        error);
  ASSERT_TRUE(e) << error;
  // The expected literal is split because a hex escape takes in as many hex digits as follow;
  // joined, the A would become part of \xff.
  EXPECT_EQ(e->path,
            "\xff"
            "A/\"");
}

TEST(RecordLines, ACallReadsInAMessageAsWhatItDid) {
  record_entry write;
  write.call = record_call::write;
  write.handle = 3;
  write.len = 1023;
  // Nine bytes, one more than a description shows: the ninth, 44, gives way to "...", while the
  // three-byte report below is shown whole.
  write.data = {0x01, 0x06, 0x03, 0xfb, 0x00, 0x11, 0x22, 0x33, 0x44};
  // Copied from the write, so it keeps handle 3, as its description shows.
  record_entry output = write;
  output.call = record_call::output_report;
  output.len = 62;
  output.data = {0x01, 0x3c, 0x20};
  record_entry read;
  read.call = record_call::read;
  read.handle = 2;
  read.len = 67;
  read.timeout_ms = 60000;
  record_entry input;
  input.call = record_call::input_report;
  input.handle = 1;
  input.len = 62;
  input.report_id = 2;
  record_entry end;
  // A note with this event is described in words of its own, with note_result as the update's
  // result.
  end.call = record_call::note;
  end.event = "update_end";
  end.note_result = -6;
  record_entry look;
  look.call = record_call::enumerate;
  look.vendor_id = 0x3A5C;
  look.product_id = 0x5410;
  EXPECT_EQ(describe(write), "write of 1023 bytes on handle 3 (01 06 03 fb 00 11 22 33 ...)");
  EXPECT_EQ(describe(output), "output report of 62 bytes on handle 3 (01 3c 20)");
  EXPECT_EQ(describe(read), "read of 67 bytes on handle 2 waiting 60000 ms");
  EXPECT_EQ(describe(input), "request of input report 2 (62 bytes) on handle 1");
  EXPECT_EQ(describe(end), "the end of the update with result -6");
  EXPECT_EQ(describe(look), "enumerate of vendor 0x3a5c product 0x5410");
}

// One recorded call of each kind, and a host call that differs from it in one respect.
TEST(ReplayBackend, AHostCallThatDiffersFromTheRecordIsTheDeparture) {
  struct differ_case {
    const char* line;  // the record's line 2 (after an open on line 1... of the calls)
    // Makes the host's call on the replay, with the handle that the recorded open gave back.
    std::function<void(hid_backend&, hid_handle)> call;
    const char* came;  // what the departure says came
  };
  const differ_case cases[] = {
      {"{\"t\":10,\"ms\":0,\"call\":\"input_report\",\"handle\":1,\"id\":2,\"dir\":\"in\",\"len\":62,\"hex\":\"\","
       "\"result\":62}",
       [](hid_backend& b, hid_handle h) {
         // The length agrees with the record, so report ID 3 in place of 2 is the only difference.
         std::uint8_t buf[62] = {3};
         (void)b.get_input_report(h, buf, sizeof buf);
       },
       "(another report ID)"},
      {"{\"t\":10,\"ms\":0,\"call\":\"input_report\",\"handle\":1,\"id\":2,\"dir\":\"in\",\"len\":62,\"hex\":\"\","
       "\"result\":62}",
       [](hid_backend& b, hid_handle h) {
         // Here the ID is right and only the length differs, 64 in place of 62.
         std::uint8_t buf[64] = {2};
         (void)b.get_input_report(h, buf, sizeof buf);
       },
       "(another length)"},
      {"{\"t\":10,\"ms\":0,\"call\":\"read\",\"handle\":1,\"timeout\":60000,\"dir\":\"in\",\"len\":67,\"hex\":\"\","
       "\"result\":0}",
       [](hid_backend& b, hid_handle h) {
         std::uint8_t buf[67] = {};
         (void)b.read(h, buf, sizeof buf, 1000);
       },
       "(another timeout)"},
      {"{\"t\":10,\"ms\":0,\"call\":\"read\",\"handle\":1,\"timeout\":60000,\"dir\":\"in\",\"len\":67,\"hex\":\"\","
       "\"result\":0}",
       [](hid_backend& b, hid_handle h) {
         std::uint8_t buf[65] = {};
         (void)b.read(h, buf, sizeof buf, 60000);
       },
       "(another length)"},
      {"{\"t\":10,\"ms\":0,\"call\":\"flush\",\"handle\":1}",
       [](hid_backend& b, hid_handle) { b.flush_input(nullptr); }, "(handle 0, not 1)"},
      {"{\"t\":10,\"ms\":0,\"call\":\"output_report\",\"handle\":1,\"dir\":\"out\",\"len\":62,\"hex\":\"013c20\","
       "\"result\":62}",
       [](hid_backend& b, hid_handle h) {
         // The first two bytes match, so the comparison must get as far as byte 2 and name it,
         // counting from zero.
         std::uint8_t report[62] = {0x01, 0x3c, 0x21};
         (void)b.set_output_report(h, report, sizeof report);
       },
       "(byte 2 is 0x21, not 0x20)"},
      {"{\"t\":10,\"ms\":0,\"call\":\"enumerate\",\"vid\":14940,\"pid\":0,\"devices\":[]}",
       [](hid_backend& b, hid_handle) { (void)b.enumerate(14940, 1); }, "(other IDs)"},
      {"{\"t\":10,\"ms\":0,\"call\":\"close\",\"handle\":1}",
       [](hid_backend& b, hid_handle h) {
         // A valid read, but the record has a close at this point: the kind of call alone is
         // enough to depart.
         std::uint8_t buf[67] = {};
         (void)b.read(h, buf, sizeof buf, 60000);
       },
       "(another call)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    scratch_dir dir;
    const auto path =
        dir.file("r.jsonl", std::string("{\"zr_hid_record\":1,\"clock\":\"virtual\"}\n") +
                                "{\"t\":10,\"ms\":0,\"call\":\"open\",\"path\":\"p\",\"result\":1}\n" + c.line + "\n");
    record_reader reader;
    std::string error;
    ASSERT_TRUE(reader.open(path.string(), error)) << error;
    // Starts at 10, the "t" of both recorded calls, so timing cannot be what makes the replay
    // depart.
    virtual_clock clock(10);
    hid_replay replay(reader, clock, 10, 0);
    hid_handle h = replay.open("p");
    ASSERT_NE(h, nullptr);
    c.call(replay, h);
    ASSERT_TRUE(replay.departure());
    EXPECT_EQ(replay.departure()->line, 3u);
    EXPECT_NE(replay.departure()->came.find(c.came), std::string::npos) << replay.departure()->came;
    // Departed: every later call fails, so the procedure ends.
    std::uint8_t buf[67] = {};
    EXPECT_EQ(replay.read(h, buf, sizeof buf, 60000), kHidGone);
    EXPECT_TRUE(replay.enumerate(14940, 0).empty());
  }
}

TEST(RecordFile, WhatCannotBeARecordIsRefusedBeforeItIsOpened) {
  scratch_dir dir;
  struct file_case {
    std::filesystem::path path;
    const char* says;
  };
  // The first two are refused for what they are, the third with the system's own text for a
  // missing folder.
  const file_case cases[] = {
      {dir.folder("folder"), "it is not a regular file"},
      {dir.fifo("fifo"), "it is not a regular file"},  // opening it would wait for a reader
      {dir / "no-such-folder" / "r.jsonl", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string error;
    EXPECT_FALSE(open_record_file(c.path.string(), error));
    // Compares the whole message, so both the path and the reason are fixed wording.
    EXPECT_EQ(error, "cannot write the record " + c.path.string() + ": " + c.says);
  }
  std::string error;
  const auto old = dir.file("old.jsonl", "old text\n");
  // An existing regular file is accepted and emptied at once, so an earlier record of that name is
  // lost on opening, before a header is written. The returned file is a temporary, closed by the
  // end of this statement and so before the text is read back.
  EXPECT_TRUE(open_record_file(old.string(), error)) << error;
  EXPECT_EQ(read_text(old), "");
}

}  // namespace
}  // namespace zr
