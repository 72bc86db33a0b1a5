// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>

#include "http_fixture.hpp"
#include "online/self_update.hpp"
#include "platform/code_signature.hpp"
#include "platform/log.hpp"
#include "platform/signature.hpp"

namespace zr::testing_http {
namespace {

// Records every call in order; end_process returns so the check can be observed to its end.
class recording_ui final : public updater_ui {
 public:
  // What confirm_new_updater answers. Setting it to false stops a run at the popup, before the
  // save dialog.
  bool confirm = true;
  // Left unset, the save dialog counts as cancelled: choose_installer_path returns nullopt and the
  // run ends with save_cancelled.
  std::optional<std::string> save_path;
  // Calls become strings with their arguments in them, so a test compares the whole sequence at
  // once and an extra, absent or reordered call fails it.
  std::vector<std::string> events;

  std::vector<std::string> failures;  // describe() of each fetch_failed, apart from the events
  void fetch_failed(const fetch_failure& f) override { failures.push_back(describe(f)); }
  void show_network_error() override { events.push_back("network_error"); }
  bool confirm_new_updater(const std::string& version) override {
    events.push_back("new_updater " + version);
    return confirm;
  }
  std::optional<std::string> choose_installer_path(const std::string& proposed, const std::string& filter,
                                                   const std::string& extension) override {
    events.push_back("save " + proposed + " | " + filter + " | " + extension);
    return save_path;
  }
  void begin_wait() override { events.push_back("wait"); }
  void end_wait() override { events.push_back("wait_end"); }
  // What open_file answers. The "open" event is recorded either way, so a failed opening still
  // shows the path that was tried.
  bool opens = true;
  void show_download_failed() override { events.push_back("download_failed"); }
  void show_signature_failed() override { events.push_back("signature_failed"); }
  void show_unsafe_installer_name(const std::string& file_part) override { events.push_back("unsafe " + file_part); }
  bool open_file(const std::string& path) override {
    events.push_back("open " + path);
    return opens;
  }
  void end_process(int code) override { events.push_back("exit " + std::to_string(code)); }
};

// Gives each test a signing key, settings that trust that key, a recording front end and a folder
// of its own on the server. A test publishes a list and perhaps an installer, calls run(), then
// compares the outcome with ui_.events, the server's hit counts and the files left in dir_.
class self_update_test : public http_test {
 protected:
  void SetUp() override {
    http_test::SetUp();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no case goes on
    // with a key that cannot sign.
    ASSERT_TRUE(key_.valid());
    // The settings trust the key that publish_installer signs with; a signature by another
    // ed25519_test_key is thus a wrong one.
    settings_.publisher_key = key_.public_key_base64();
    // The cases name the Linux entry and installer on every system; the Windows build's own
    // are checked where it runs (windows_self_update, windows_cli).
    settings_.updater_key = "HalvoZRUpdaterForLinux";
    // These two values come back in the "save" events, so the texts expected there must change
    // together with them.
    settings_.installer_filter = "Debian package (*.deb)";
    settings_.installer_extension = "deb";
    // Without an identity the system's code-signature check is not asked and the Ed25519 signature
    // alone decides. The identity cases below set it themselves.
    settings_.publisher_identity.clear();
    // Each test has a base URL of its own on the shared server.
    base_ = server().url(std::string("su-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/");
  }

  // Turns a file name into the name that server() serves it under: base_ without the origin at its
  // front, then the name. In a test called T, rel("setup.deb") ends in "su-T/setup.deb", so tests
  // do not see each other's files or hits.
  std::string rel(const std::string& name) const { return base_.substr(server().origin().size()) + name; }

  void publish_list(const std::string& list) { server().serve(rel("Software"), list); }
  // Serves the body and, beside it under the added ".sig", its good signature. Cases that need a
  // bad one serve the same name again afterwards, so this call has to come first.
  void publish_installer(const std::string& file, const std::string& body) {
    server().serve(rel(file), body);
    server().serve(rel(file + ".sig"), key_.sign(body));
  }

  // Runs the whole check against this test's folder. Settings are read from settings_ as they
  // stand at the call, so a test changes them before it.
  self_update_outcome run() { return check_for_new_updater(base_, ui_, settings_); }

  ed25519_test_key key_;
  self_update_settings settings_;
  recording_ui ui_;
  // Ends in a slash, because file names are appended to it directly.
  std::string base_;
};

using events = std::vector<std::string>;

TEST_F(self_update_test, OnlyAStrictlyNewerListVersionOffersTheUpdate) {
  struct row {
    const char* list;
    const char* offered;  // the version text of the popup, or null for none
  };
  const row rows[] = {
      {"HalvoZRUpdaterForLinux:1.0.0:setup.deb\nHalvoZRUpdaterForLinux:0\n", nullptr},
      {"HalvoZRUpdaterForLinux:1.0.0:setup.deb\n", nullptr},
      {"HalvoZRUpdaterForLinux:0.9.9:setup.deb\nHalvoZRUpdaterForLinux:99\n", nullptr},
      {"HalvoZRUpdaterForLinux:1.0.1:setup.deb\nHalvoZRUpdaterForLinux:3\n", "1.0.1.3"},
      {"halvozrupdaterforlinux:v1.1:setup.deb\n", "1.1.0"},
      {"HalvoZRUpdaterForLinux:1.0.0:setup.deb\nHalvoZRUpdaterForLinux:1\n", "1.0.0.1"},
      {"HalvoZRUpdaterForLinux:2.0.0:a.deb\nHalvoZRUpdaterForLinux:0.5:b.deb\n", nullptr},
      {"HalvoZRUpdaterForLinux:0.5:a.deb\nHalvoZRUpdaterForLinux:2.0.0:b.deb\n", "2.0.0.0"},
      {"HalvoZRUpdaterForWindows:9.0.0:setup.exe\n", nullptr},
      {"", nullptr},
  };
  // Declining ends the run right after the popup, so the rows need no installer on the server.
  ui_.confirm = false;
  for (const row& r : rows) {
    SCOPED_TRACE(r.list);
    // The same ui_ serves all rows; without this a row would also see the events of those before
    // it.
    ui_.events.clear();
    publish_list(r.list);
    const self_update_outcome outcome = run();
    if (r.offered) {
      EXPECT_EQ(outcome, self_update_outcome::declined);
      // Declining still ends the process with code 0, whereas a run without an update makes no
      // call at all and lets the program go on.
      EXPECT_EQ(ui_.events, (events{std::string("new_updater ") + r.offered, "exit 0"}));
    } else {
      EXPECT_EQ(outcome, self_update_outcome::no_update);
      EXPECT_TRUE(ui_.events.empty());
    }
  }
}

TEST_F(self_update_test, UnreachableListShowsTheNetworkErrorAndGoesOn) {
  capture_log_sink debug;
  scoped_debug_sink debug_guard(debug);
  server().serve_status(rel("Software"), 500);
  EXPECT_EQ(run(), self_update_outcome::network_error);
  // No "exit" follows: an unreachable list does not end the process.
  EXPECT_EQ(ui_.events, events{"network_error"});

  // Calls the check directly, since run() would use base_. The refused connection gives a second
  // cause that differs from the HTTP status above.
  EXPECT_EQ(check_for_new_updater("https://127.0.0.1:1/halvobluetoothmanager/", ui_, settings_),
            self_update_outcome::network_error);
  // The popup says nothing of the cause: the front end is told it first, and the debug channel.
  const std::string host = "127.0.0.1:" + std::to_string(server().port());
  // One entry for each of the two runs, in order: host and cause without the URL. The longer form
  // with the URL in brackets is looked for in the debug text below.
  EXPECT_EQ(ui_.failures, (std::vector<std::string>{host + ": HTTP 500", "127.0.0.1:1: connection refused"}));
  EXPECT_NE(debug.text().find(host + ": HTTP 500 (" + base_ + "Software)"), std::string::npos) << debug.text();
}

TEST_F(self_update_test, MissingInstallerNamesItsCause) {
  publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
  // The signature can be fetched, so the 404 for the installer is the one cause that can be
  // reported. Its content does not matter here, as there is no installer to check it against.
  server().serve(rel("setup.deb.sig"), "signature");
  server().serve_status(rel("setup.deb"), 404);
  ui_.save_path = (dir_ / "chosen.deb").string();
  EXPECT_EQ(run(), self_update_outcome::download_failed);
  EXPECT_EQ(ui_.failures, std::vector<std::string>{"127.0.0.1:" + std::to_string(server().port()) + ": HTTP 404"});
  EXPECT_TRUE(files_in_dir().empty());
}

TEST_F(self_update_test, CancelledSaveDialogEndsWithoutDownloading) {
  publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
  publish_installer("setup.deb", "installer");
  // save_path was left unset, which stands for a cancelled dialog.
  EXPECT_EQ(run(), self_update_outcome::save_cancelled);
  EXPECT_EQ(ui_.events, (events{"new_updater 1.2.0.0", "save setup.deb | Debian package (*.deb) | deb", "exit 0"}));
  // The installer is on the server and could have been fetched, so zero hits show that the
  // download waits for a chosen path.
  EXPECT_EQ(server().hits(rel("setup.deb")), 0u);
}

// The list may name a file in a folder of the server. The dialog gets the last component,
// "setup.deb" out of "files/linux/setup.deb", and the unset save_path ends the run there.
TEST_F(self_update_test, SaveDialogProposesTheInstallersFileNameWithoutServerFolders) {
  publish_list("HalvoZRUpdaterForLinux:1.2.0:files/linux/setup.deb\n");
  EXPECT_EQ(run(), self_update_outcome::save_cancelled);
  EXPECT_EQ(ui_.events, (events{"new_updater 1.2.0.0", "save setup.deb | Debian package (*.deb) | deb", "exit 0"}));
}

TEST_F(self_update_test, CheckedInstallerIsOpenedFromTheChosenPath) {
  publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
  const std::string installer = as_text(pattern_bytes(300000));
  publish_installer("setup.deb", installer);
  const std::string path = (dir_ / "chosen.deb").string();
  ui_.save_path = path;
  EXPECT_EQ(run(), self_update_outcome::opened);
  // The wait ends before the file is opened, and the process ends after that.
  EXPECT_EQ(ui_.events, (events{"new_updater 1.2.0.0", "save setup.deb | Debian package (*.deb) | deb", "wait",
                                "wait_end", "open " + path, "exit 0"}));
  EXPECT_EQ(read_text(path), installer);
  // Just the chosen file remains: neither the signature nor a partial download is left beside it.
  EXPECT_EQ(files_in_dir(), events{"chosen.deb"});
}

TEST_F(self_update_test, InstallerThatFailsItsCheckIsNeverOpenedAndLeavesNoFile) {
  const std::string installer = "the installer";
  ed25519_test_key other;
  using o = self_update_outcome;
  struct row {
    const char* name;
    // Spoils one thing after the loop has published a good installer, signature and key, so the
    // row's outcome has a single cause.
    std::function<void()> arrange;
    o outcome;
  };
  // What cannot be fetched in full, installer or signature, is download_failed. What arrives but
  // does not verify is signature_failed, and that includes a signature that is empty or a byte
  // short and a publisher key that cannot be used.
  const row rows[] = {
      {"no signature", [&] { server().serve_status(rel("setup.deb.sig"), 404); }, o::download_failed},
      {"signed by another key", [&] { server().serve(rel("setup.deb.sig"), other.sign(installer)); },
       o::signature_failed},
      {"signature of another file", [&] { server().serve(rel("setup.deb.sig"), key_.sign(installer + "!")); },
       o::signature_failed},
      {"short signature",
       [&] {
         auto sig = key_.sign(installer);
         sig.pop_back();
         server().serve(rel("setup.deb.sig"), sig);
       },
       o::signature_failed},
      {"empty signature", [&] { server().serve(rel("setup.deb.sig"), ""); }, o::signature_failed},
      {"publisher key not a key", [&] { settings_.publisher_key = "bm90IGEga2V5"; }, o::signature_failed},
      {"installer cut short", [&] { server().serve_cut_short(rel("setup.deb"), installer, 1000); }, o::download_failed},
      {"installer missing", [&] { server().serve_status(rel("setup.deb"), 404); }, o::download_failed},
  };
  const std::string path = (dir_ / "chosen.deb").string();
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Everything is put back to good before arrange runs, because the row before may have replaced
    // the installer, the signature or the key. Calling arrange earlier would undo its change.
    publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
    publish_installer("setup.deb", installer);
    settings_.publisher_key = key_.public_key_base64();
    r.arrange();
    ui_.events.clear();
    ui_.save_path = path;
    EXPECT_EQ(run(), r.outcome);
    // Both kinds of failure go through the same calls and differ in this one event.
    const char* shown = r.outcome == o::signature_failed ? "signature_failed" : "download_failed";
    EXPECT_EQ(ui_.events, (events{"new_updater 1.2.0.0", "save setup.deb | Debian package (*.deb) | deb", "wait",
                                  "wait_end", shown, "exit 0"}));
    EXPECT_TRUE(files_in_dir().empty());
  }
}

TEST_F(self_update_test, RefusedInstallerLeavesAFileAlreadyAtTheChosenPath) {
  publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
  server().serve(rel("setup.deb"), "new installer");
  // A well-formed signature of the right bytes, but by a key made for this line alone, so it is
  // the key that fails the check.
  server().serve(rel("setup.deb.sig"), ed25519_test_key().sign("new installer"));
  const auto path = dir_ / "chosen.deb";
  write_text(path, "kept");
  ui_.save_path = path.string();
  EXPECT_EQ(run(), self_update_outcome::signature_failed);
  // The refused download must not have touched the file that was there: its old content stays, and
  // the next line shows that nothing was left beside it.
  EXPECT_EQ(read_text(path), "kept");
  EXPECT_EQ(files_in_dir(), events{"chosen.deb"});
}

// A checked installer that cannot be put in place failed to download; its signature was fine.
TEST_F(self_update_test, InstallerThatCannotBePutInPlaceIsAFailedDownload) {
  publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
  publish_installer("setup.deb", "installer");
  std::filesystem::create_directories(dir_ / "taken");
  // The file inside keeps the folder from being empty, so the installer cannot simply replace it.
  write_text(dir_ / "taken" / "inside", "x");
  ui_.save_path = (dir_ / "taken").string();
  EXPECT_EQ(run(), self_update_outcome::download_failed);
  // The folder is still there and the downloaded file is gone.
  EXPECT_EQ(files_in_dir(), events{"taken"});
}

TEST_F(self_update_test, OpenerThatFailsIsReportedAndTheInstallerStays) {
  publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
  publish_installer("setup.deb", "installer");
  const std::string path = (dir_ / "chosen.deb").string();
  ui_.save_path = path;
  ui_.opens = false;
  EXPECT_EQ(run(), self_update_outcome::open_failed);
  // A failed opening still ends the process with code 0; the outcome is what tells it apart.
  EXPECT_EQ(ui_.events.back(), "exit 0");
  EXPECT_EQ(read_text(path), "installer");
}

// Collects the debug channel's lines.
struct debug_lines final : log_sink {
  std::string text;
  // Pieces are joined as they come, whatever the flag says, so a search in text can match across
  // several writes.
  void write(std::string_view t, bool) override { text += t; }
};

// Stands in for the system's code-signature check: says yes or no, and records what it was asked.
struct recording_code_signature_check final : code_signature_check {
  bool accepts = true;
  std::vector<std::string> asked;     // publisher identities, in order
  std::vector<std::string> contents;  // the file's bytes as the check saw them
  bool signed_by(const std::string& path, const std::string& publisher, std::string& error) override {
    asked.push_back(publisher);
    // Read during the call, because the file at this path may be moved or removed once the check
    // has answered.
    contents.push_back(read_text(path));
    // The caller adds this reason to its debug line, where the test below looks for it.
    if (!accepts) error = "the file carries no code signature";
    return accepts;
  }
};

// A build that names a publisher identity also asks the system's check, on the downloaded bytes
// before they reach the chosen path; its refusal leaves no file, as a bad Ed25519 signature does.
TEST_F(self_update_test, PublisherIdentityAddsTheSystemsCodeSignatureCheck) {
  recording_code_signature_check check;
  scoped_code_signature_check guard(check);
  const std::string path = (dir_ / "chosen.deb").string();
  ed25519_test_key other;
  using o = self_update_outcome;
  struct row {
    const char* name;
    const char* identity;
    bool accepts;
    bool signed_by_publisher_key;
    o outcome;
    // How many times the system's check is expected to be asked.
    std::size_t asked;
  };
  // The order of the two checks shows in the last row: a bad Ed25519 signature refuses the
  // installer before the system's check is asked, so asked is 0 although an identity is set. An
  // identity made of blanks counts as none, which is why accepts = false does no harm in the first
  // two rows.
  const row rows[] = {
      {"no identity: not asked", "", false, true, o::opened, 0},
      {"blank identity: not asked", " \n", false, true, o::opened, 0},
      {"trusted and signed", "ZR Headsets Ltd", true, true, o::opened, 1},
      {"code signature refused", "ZR Headsets Ltd", false, true, o::signature_failed, 1},
      {"bad Ed25519 signature: not asked", "ZR Headsets Ltd", true, false, o::signature_failed, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // An opened row leaves its installer behind; without removing it a refused row would not find
    // the folder empty.
    std::filesystem::remove(path);
    publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
    publish_installer("setup.deb", "signed installer");
    if (!r.signed_by_publisher_key) server().serve(rel("setup.deb.sig"), other.sign("signed installer"));
    settings_.publisher_identity = r.identity;
    check.accepts = r.accepts;
    check.asked.clear();
    check.contents.clear();
    ui_.events.clear();
    ui_.save_path = path;
    debug_lines debug;
    scoped_debug_sink debug_guard(debug);
    EXPECT_EQ(run(), r.outcome);
    // Fatal on a mismatch, since the lines below index the first entry.
    ASSERT_EQ(check.asked.size(), r.asked);
    if (r.asked) {
      EXPECT_EQ(check.asked[0], r.identity);
      // The check saw the complete download, not a part of it.
      EXPECT_EQ(check.contents[0], "signed installer");
    }
    if (r.outcome == o::opened) {
      // The last event is "exit 0", so the one before it tells how the run ended.
      EXPECT_EQ(ui_.events.at(ui_.events.size() - 2), "open " + path);
      EXPECT_EQ(files_in_dir(), events{"chosen.deb"});
    } else {
      EXPECT_EQ(ui_.events.at(ui_.events.size() - 2), "signature_failed");
      EXPECT_TRUE(files_in_dir().empty());
    }
    if (r.asked && !r.accepts) {
      EXPECT_NE(debug.text.find("code signature was refused: the file carries no code signature"), std::string::npos)
          << debug.text;
    }
  }
}

// Without a check of the system's own, a build that names an identity opens nothing.
TEST_F(self_update_test, PublisherIdentityWithoutASystemCheckRefusesTheInstaller) {
  publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
  publish_installer("setup.deb", "installer");
  settings_.publisher_identity = "ZR Headsets Ltd";
  ui_.save_path = (dir_ / "chosen.deb").string();
  // No check is installed here, and the Ed25519 signature is good: the identity alone turns the
  // result into a refusal.
  EXPECT_EQ(run(), self_update_outcome::signature_failed);
  EXPECT_TRUE(files_in_dir().empty());
}

// Without a key no installer could ever be checked, so nothing newer is offered and nothing
// is fetched beyond the list; an older or equal entry stays a plain "no update".
TEST_F(self_update_test, BuildWithoutPublisherKeyOffersNoNewerUpdater) {
  // Both files are on the server, so the zero hits at the end mean they were not asked for.
  publish_installer("setup.deb", "installer");
  // A key of blanks counts as no key.
  for (const char* key : {"", "  \n"}) {
    SCOPED_TRACE(::testing::PrintToString(key));
    settings_.publisher_key = key;
    debug_lines debug;
    scoped_debug_sink guard(debug);
    ui_.events.clear();
    publish_list("HalvoZRUpdaterForLinux:1.2.0:setup.deb\n");
    EXPECT_EQ(run(), self_update_outcome::no_publisher_key);
    // No popup and no exit: the user is not told, and the reason goes to the debug channel.
    EXPECT_TRUE(ui_.events.empty());
    EXPECT_NE(debug.text.find("no publisher key"), std::string::npos) << debug.text;
    publish_list("HalvoZRUpdaterForLinux:1.0.0:setup.deb\n");
    // The versions are compared before the key is missed, so an equal version gives the same
    // answer as in a build with a key.
    EXPECT_EQ(run(), self_update_outcome::no_update);
  }
  EXPECT_EQ(server().hits(rel("setup.deb")), 0u);
  EXPECT_EQ(server().hits(rel("setup.deb.sig")), 0u);
}

// The part after the last slash is taken, and then must consist of plain characters: the accepted
// rows have ASCII letters, digits and . _ - + ~. Blanks, control characters, quotes, shell
// characters, a backslash and bytes beyond ASCII refuse the whole name rather than being dropped
// from it, and so do an empty part, "." and "..".
TEST(installer_name_test, OnlyAPlainLastComponentIsTaken) {
  const struct {
    const char* file_part;
    const char* name;  // empty: refused
  } rows[] = {
      {"setup.deb", "setup.deb"},
      {"files/linux/setup.deb", "setup.deb"},
      {"ZR_Updater-1.2+deb12~rc1.deb", "ZR_Updater-1.2+deb12~rc1.deb"},
      {"", ""},
      {"files/", ""},
      {".", ""},
      {"..", ""},
      {"files/..", ""},
      {"zr$(touch${IFS}PWNED).deb", ""},
      {"files\\setup.deb", ""},
      {"set up.deb", ""},
      {"setup.deb\n", ""},
      {"set\x01up.deb", ""},
      {"setup.deb;rm", ""},
      {"`id`.deb", ""},
      {"a'b.deb", ""},
      {"a\"b.deb", ""},
      {"*.deb", ""},
      {"setup\xc3\xa4.deb", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(std::string(r.file_part)));
    EXPECT_EQ(installer_file_name(r.file_part), r.name);
  }
}

// A refused name is said as such, before the save dialog, and nothing is fetched; the debug
// channel names it with its control characters escaped.
TEST_F(self_update_test, RefusedListNameIsSaidToBeUnsafe) {
  const struct {
    const char* file_part;
    const char* debug_name;
  } rows[] = {
      {"zr$(touch${IFS}PWNED).deb", R"("zr$(touch${IFS}PWNED).deb")"},
      {"files/..", R"("files/..")"},
      {"set\x01up.deb", R"("set\u0001up.deb")"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.debug_name);
    ui_.events.clear();
    publish_list(std::string("HalvoZRUpdaterForLinux:1.2.0:") + r.file_part + "\n");
    // A path is ready, so a run that wrongly went on to the dialog would download and show up in
    // the events and the folder.
    ui_.save_path = (dir_ / "chosen.deb").string();
    debug_lines debug;
    scoped_debug_sink guard(debug);
    EXPECT_EQ(run(), self_update_outcome::unsafe_installer_name);
    // The popup comes first and the name is judged after the user agrees. The front end gets the
    // name as the list wrote it, folders included.
    EXPECT_EQ(ui_.events, (events{"new_updater 1.2.0.0", std::string("unsafe ") + r.file_part, "exit 0"}));
    EXPECT_NE(debug.text.find(std::string("names the installer ") + r.debug_name + ", which is no safe file name"),
              std::string::npos)
        << debug.text;
    EXPECT_TRUE(files_in_dir().empty());
  }
  EXPECT_EQ(server().hits(rel("zr$(touch${IFS}PWNED).deb")), 0u);
}

// The desktop program's box stays "Download failed." for a refused name.
TEST(self_update_ui_test, UnsafeNameShowsTheDownloadFailedBoxByDefault) {
  // Leaves show_unsafe_installer_name alone, so the call below reaches the base class's own
  // version, which passes on to show_download_failed.
  struct default_ui final : updater_ui {
    int download_failed = 0;
    void show_network_error() override {}
    bool confirm_new_updater(const std::string&) override { return true; }
    std::optional<std::string> choose_installer_path(const std::string&, const std::string&,
                                                     const std::string&) override {
      return std::nullopt;
    }
    void begin_wait() override {}
    void end_wait() override {}
    void show_download_failed() override { ++download_failed; }
    bool open_file(const std::string&) override { return false; }
    void end_process(int) override {}
  } ui;
  ui.show_unsafe_installer_name("a b");
  EXPECT_EQ(ui.download_failed, 1);
}

TEST(signature_test, Ed25519VerifierAcceptsOnlyTheRightKeyAndMessage) {
  ed25519_test_key key;
  ed25519_test_key other;
  ASSERT_TRUE(key.valid() && other.valid());
  const std::string message = "message";
  const auto sig = key.sign(message);
  ASSERT_EQ(sig.size(), kEd25519SignatureBytes);
  const auto* m = reinterpret_cast<const std::uint8_t*>(message.data());
  struct row {
    const char* name;
    std::string message;
    std::vector<std::uint8_t> signature;
    std::string key;
    bool expected;
  };
  auto flipped = sig;
  // Changes a single bit and keeps the length, so the signature fails on its value and not on its
  // size.
  flipped[10] ^= 1;
  // The key is accepted both as the bare base64 body and as a whole PEM text. A key that cannot be
  // read gives false, like a wrong one.
  const row rows[] = {
      {"base64 body", message, sig, key.public_key_base64(), true},
      {"whole PEM", message, sig, key.public_key_pem(), true},
      {"other key", message, sig, other.public_key_base64(), false},
      {"other message", message + ".", sig, key.public_key_base64(), false},
      {"flipped bit", message, flipped, key.public_key_base64(), false},
      {"garbage key", message, sig, "AAAA", false},
      {"empty key", message, sig, "", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(verify_publisher_signature(reinterpret_cast<const std::uint8_t*>(r.message.data()), r.message.size(),
                                         r.signature.data(), r.signature.size(), r.key),
              r.expected);
  }
  // The buffer holds a good 64-byte signature but its length is given as 63: the verifier has to
  // go by the length it is told. The next line does the same for no signature at all, a null
  // pointer with length 0.
  EXPECT_FALSE(verify_publisher_signature(m, message.size(), sig.data(), 63, key.public_key_base64()));
  EXPECT_FALSE(verify_publisher_signature(m, message.size(), nullptr, 0, key.public_key_base64()));
}

}  // namespace
}  // namespace zr::testing_http
