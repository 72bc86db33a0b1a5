// SPDX-License-Identifier: GPL-3.0-or-later
// Names with letters beyond ASCII and the ANSI code page ("ü", "é", "日本") on the way to the
// system and back: each file is made under its real (wide) name, so a narrow call in between
// would look for another name and fail.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/update_history.hpp"
#include "catalogue/catalogue.hpp"
#include "fwpack.hpp"
#include "platform/environment.hpp"
#include "platform/hid_record.hpp"
#include "platform/hid_replay.hpp"
#include "platform/input_file.hpp"
#include "platform/output_file.hpp"
#include "platform/utf8_path.hpp"
#include "platform/volumes.hpp"
#include "platform/windows/wide_text.hpp"
#include "procedures/container.hpp"
#include "procedures/container_check.hpp"
#include "procedures/container_writer.hpp"

namespace zr {
namespace {

namespace fs = std::filesystem;

// "zr-ü-é-日本" and a random tail, in the user's temporary folder; removed with its contents.
class utf8_folder {
 public:
  // The tail is the process id and the milliseconds since the system started, so test programs
  // running side by side get different folders.
  utf8_folder() {
    // The letters are spelled as UTF-8 bytes (c3 bc for ü, c3 a9 for é), so the name does not
    // depend on the character set the compiler assumes for the source.
    path_ = fs::temp_directory_path() /
            utf8_path("zr-\xc3\xbc-\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac-" + std::to_string(::GetCurrentProcessId()) + "-" +
                      std::to_string(::GetTickCount64()));
    fs::create_directories(path_);
  }
  ~utf8_folder() {
    // The error_code overload does not throw on a file system error; an exception leaving a
    // destructor would end the whole test program. A folder that cannot be removed stays behind
    // without a message.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Two copies would own one folder, and the first to go would delete it under the other.
  utf8_folder(const utf8_folder&) = delete;
  utf8_folder& operator=(const utf8_folder&) = delete;

  fs::path operator/(const std::string& utf8_name) const { return path_ / utf8_path(utf8_name); }
  const fs::path& path() const { return path_; }
  std::string text(const std::string& utf8_name) const { return utf8_text(*this / utf8_name); }

  fs::path write(const std::string& utf8_name, const std::string& bytes) const {
    const fs::path p = *this / utf8_name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller opens the path. Binary mode keeps a 0x0A byte from growing into CR LF.
    std::ofstream(p, std::ios::binary) << bytes;  // the wide name: libstdc++ opens a path by it
    return p;
  }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, so compare the result with known contents
// rather than test it for emptiness.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct tool_run {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the tool's command line inside the test process and catches both streams. The pointers in
// argv borrow from args, which outlives the call; the program's name takes index 0, so {"inspect",
// out} arrives as three arguments.
tool_run fwpack(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"zr-fwpack"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  tool_run r;
  r.code = fwpack::run_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

constexpr const char* kManifest =
    R"({"product_id": "0x5A21", "blocks": [{"file": "h\u00e9ad.bin"}, {"file": "日本.bin"}]})";

TEST(Utf8Names, AContainerIsBuiltAndInspectedAtAndFromSuchAPath) {
  utf8_folder dir;
  // The literal is split because a hex escape takes in every hex digit after it: \xa9 followed
  // directly by "ad" would be read as the one escape \xa9ad.
  dir.write(
      "h\xc3\xa9"
      "ad.bin",
      std::string(1000, 'm'));
  dir.write("\xe6\x97\xa5\xe6\x9c\xac.bin", "voice prompts");
  dir.write(
      "m\xc3\xbc"
      "nchen.json",
      kManifest);
  const std::string out = dir.text(
      "\xc3\xbc"
      "ber-\xe6\x97\xa5\xe6\x9c\xac.bin");
  const tool_run built = fwpack({"build",
                                 dir.text("m\xc3\xbc"
                                          "nchen.json"),
                                 "-o", out});
  // The steps below need the file, so a failed build ends the test here with the tool's own
  // message.
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_NE(built.out.find(out + ": 2 blocks"), std::string::npos) << built.out;
  ASSERT_TRUE(fs::exists(utf8_path(out)));
  EXPECT_EQ(verify_container_file(out.c_str()), 0x5A21);

  const tool_run inspected = fwpack({"inspect", out});
  ASSERT_EQ(inspected.code, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("file:        " + out), std::string::npos) << inspected.out;
  // A refusal names the file as it is called.
  const tool_run missing = fwpack({"inspect", dir.text("\xe6\x97\xa5\xe6\x9c\xac-missing.bin")});
  EXPECT_NE(missing.code, 0);
  EXPECT_NE(missing.err.find(dir.text("\xe6\x97\xa5\xe6\x9c\xac-missing.bin")), std::string::npos) << missing.err;
}

// The program itself: its arguments come from the wide command line, not the ANSI argv.
TEST(Utf8Names, TheProgramTakesSuchNamesOnItsCommandLine) {
  utf8_folder dir;
  dir.write(
      "h\xc3\xa9"
      "ad.bin",
      std::string(1000, 'm'));
  dir.write("\xe6\x97\xa5\xe6\x9c\xac.bin", "voice prompts");
  dir.write(
      "m\xc3\xbc"
      "nchen.json",
      kManifest);
  const fs::path out = dir /
                       "\xc3\xbc"
                       "ber.bin";
  // The paths are quoted since the temporary folder's may hold spaces. The string is not const
  // because CreateProcessW may write into the command line it is given.
  std::wstring command = L"\"" + fs::path(ZR_FWPACK_PROGRAM).wstring() + L"\" build \"" +
                         (dir /
                          "m\xc3\xbc"
                          "nchen.json")
                             .wstring() +
                         L"\" -o \"" + out.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process))
      << win::error_message(::GetLastError());
  ::WaitForSingleObject(process.hProcess, 120000);
  // Starts as a failure in case the exit code cannot be read. If the wait runs out after 120
  // seconds, the code read is STILL_ACTIVE (259), which fails the check below as well.
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(fs::exists(out));
}

TEST(Utf8Names, AFirmwareFileSoNamedIsCheckedAndRead) {
  utf8_folder dir;
  container_spec spec;
  spec.product_id = 0x5A21;
  spec.blocks.resize(1);
  spec.blocks[0].bytes.assign(600, 0x42);
  const std::vector<std::uint8_t> bytes = build_container(spec);
  const fs::path file =
      dir.write("fw-\xc3\xa9t\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.bin", std::string(bytes.begin(), bytes.end()));
  const std::string name = utf8_text(file);
  firmware_source source;
  source.file_path = name.c_str();
  const container_finding finding = check_container(source);
  EXPECT_TRUE(finding.ok()) << finding.system_error;
  EXPECT_EQ(verify_container_file(name.c_str()), 0x5A21);
  container_header header{};
  EXPECT_EQ(read_container_header_file(name.c_str(), header), 0);
}

TEST(Utf8Names, AProductsFileInSuchAFolderIsLoaded) {
  utf8_folder dir;
  fs::create_directories(dir / "Config");
  fs::copy_file(ZR_DEMO_PRODUCTS_FILE, dir / "Config" / "products.json");
  // The catalogue is shared by the whole process. It is reset first, so that the count below comes
  // from this load alone, and again at the end, which is reached even if a check fails, as EXPECT
  // does not return.
  catalogue_testing::reset();
  std::string error;
  EXPECT_TRUE(load_products_file_at(utf8_text(dir / "Config" / "products.json"), error)) << error;
  EXPECT_GT(catalogue_testing::loaded_product_count(), 0u);
  catalogue_testing::reset();
}

TEST(Utf8Names, ARecordIsWrittenAndReadBackUnderSuchAName) {
  utf8_folder dir;
  const std::string name = dir.text(
      "r\xc3\xa9"
      "cord-\xe6\x97\xa5\xe6\x9c\xac.jsonl");
  std::string error;
  {
    // The inner block drops the recorder and this file reference before the record is opened again
    // for reading.
    std::shared_ptr<std::FILE> file = open_record_file(name, error);
    ASSERT_TRUE(file) << error;
    null_hid_backend none;
    hid_record_header h;
    h.program = "zr-updater-cli test";
    h.command = "update";
    h.clock = "virtual";
    // A name beyond ASCII inside the record too: the header has to bring it back byte for byte,
    // with no traffic recorded.
    h.firmware = dir.text("fw-\xc3\xbc.bin");
    hid_recorder recorder(none, file, h);
  }
  ASSERT_TRUE(fs::exists(utf8_path(name)));
  record_reader reader;
  ASSERT_TRUE(reader.open(name, error)) << error;
  EXPECT_EQ(reader.header().firmware, dir.text("fw-\xc3\xbc.bin"));
}

TEST(Utf8Names, TheHistoryGoesUnderALocalAppDataSoNamed) {
  utf8_folder dir;
  const std::optional<std::string> saved = environment_variable("LOCALAPPDATA");
  set_environment_variable("LOCALAPPDATA", utf8_text(dir.path()));
  const fs::path path = default_history_path();
  EXPECT_EQ(path, dir.path() / "zr-updater" / "history.jsonl");
  history_entry e;
  e.time = "2027-01-01T00:00:00Z";
  e.name = "J\xc3\xb6rg's headset";
  e.source = dir.text("fw-\xe6\x97\xa5\xe6\x9c\xac.bin");
  std::string error;
  // The test never makes the zr-updater folder, so the calls under test have to.
  EXPECT_TRUE(append_history(path, e, error)) << error;
  const history_contents h = read_history(path);
  EXPECT_TRUE(h.error.empty()) << h.error;
  ASSERT_EQ(h.entries.size(), 1u);
  EXPECT_EQ(h.entries[0].source, e.source);
  set_environment_variable("LOCALAPPDATA", saved.value_or(""));
}

// The camera's file on its disk: written under its name, and refused where open(2) would
// refuse it or where the name is a device's.
TEST(Utf8Names, TheCameraFileIsWrittenOrRefusedAsOnLinux) {
  utf8_folder dir;
  volume_service& volumes = system_volume_service();
  const std::string name = dir.text(
      "ZR\xc3\xa9"
      "CAM.BIN");
  int error = 0;
  {
    // The file object goes out of scope at the end of the block, before the file is read back and
    // removed.
    auto file = volumes.create_file(name, error);
    ASSERT_TRUE(file) << error;
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(file->write(bytes, sizeof bytes, error), 3);
    EXPECT_TRUE(file->finish(error)) << error;
  }
  EXPECT_EQ(read_all(utf8_path(name)), std::string("\x01\x02\x03", 3));
  EXPECT_TRUE(volumes.directory_exists(utf8_text(dir.path())));
  EXPECT_TRUE(volumes.remove_file(name));
  EXPECT_FALSE(fs::exists(utf8_path(name)));

  fs::create_directories(dir / "DCIM");
  const fs::path read_only = dir.write("READONLY.BIN", "kept");
  // On Windows, taking away the write permission sets the read-only attribute.
  fs::permissions(read_only, fs::perms::owner_write, fs::perm_options::remove);
  struct Case {
    const char* what;
    std::string path;
    int error;
  } refused[] = {
      {"a folder", dir.text("DCIM"), EISDIR},
      {"a read-only file", utf8_text(read_only), EACCES},
      {"the NUL device", dir.text("NUL"), ENODEV},
      {"a missing folder", dir.text("gone/ZRCAM.BIN"), ENOENT},
  };
  for (const auto& c : refused) {
    // Cleared so that the errno value of the case before cannot satisfy this one.
    error = 0;
    EXPECT_FALSE(volumes.create_file(c.path, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // A refusal must come before the file is truncated, or the contents would be gone.
  EXPECT_EQ(read_all(read_only), "kept");
  // Windows can refuse to delete a read-only file, and the folder's destructor would then leave it
  // behind in silence.
  fs::permissions(read_only, fs::perms::owner_write, fs::perm_options::add);
}

// What Windows has in place of FIFOs and device nodes: its device names, valid in any folder.
TEST(Utf8Names, DeviceNamesAndFoldersAreNeitherReadNorReplaced) {
  utf8_folder dir;
  fs::create_directories(dir / "\xe6\x97\xa5\xe6\x9c\xac");
  const std::string bytes = "container";
  struct Case {
    const char* what;
    std::string name;
    // Words the write's error has to contain; null leaves the wording unchecked.
    const char* said;
  } cases[] = {
      {"a folder", "\xe6\x97\xa5\xe6\x9c\xac", "a directory"},
      // Refused when the file written beside it cannot be renamed onto it; the sentence is
      // then the system's for that rename.
      {"the NUL device", "NUL", nullptr},
      {"the console", "CON", nullptr},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    std::string error;
    EXPECT_FALSE(write_output_file(p, bytes.data(), bytes.size(), {}, error)) << c.what;
    if (c.said) {
      EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
    }
    EXPECT_NE(error.find(utf8_text(p)), std::string::npos) << c.what << ": " << error;
    std::vector<std::uint8_t> read;
    EXPECT_FALSE(read_input_file(p, 1024, "1 KiB", read, error)) << c.what;
    EXPECT_TRUE(read.empty()) << c.what;
  }
  // Nothing was left beside them: the folder holds only what the test made.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  // The one entry is the folder 日本. A file left over from a failed rename would make it 2 or more.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace zr
