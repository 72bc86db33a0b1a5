// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/device_controller.hpp"
#include "app/events.hpp"
#include "app/update_flow.hpp"
#include "http_fixture.hpp"
#include "online/fetch.hpp"
#include "online/self_update.hpp"
#include "online/server.hpp"
#include "platform/http_client.hpp"
#include "support/events.hpp"
#include "support/hostile_files.hpp"

namespace zr::testing_http {
namespace {

using testing_support::name_of;
using testing_support::next_result;
using testing_support::reason_of;
using testing_support::update_code;

using fetch_test = http_test;

// The three fetches, side by side, each reporting success and what it got.
struct outcome {
  bool ok = false;
  // Text of the output vector as it stands after the call, so a failed fetch that left data behind
  // shows here.
  std::string body;
};

outcome via_fetch_url(const std::string& url) {
  // Starts with three bytes in it, so an empty body after a failure proves that the fetch emptied
  // the vector and did not merely leave it alone.
  std::vector<std::uint8_t> bytes{1, 2, 3};
  outcome o;
  o.ok = fetch_url(url, bytes);
  o.body = as_text(bytes);
  return o;
}

outcome via_cancellable(const std::string& url) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  // Stays true for the whole call, so a false result comes from the answer and not from
  // cancelling.
  std::atomic<bool> run{true};
  outcome o;
  o.ok = fetch_url_cancellable(url, bytes, &run, nullptr);
  o.body = as_text(bytes);
  return o;
}

TEST_F(fetch_test, FailedAnswersGiveNothingFromAllThreeFetches) {
  struct row {
    const char* name;
    // Sets up the answer on the server. A plain function pointer is enough because the lambdas in
    // the rows capture nothing.
    void (*arrange)(loopback_server&, const std::string& path);
  };
  // "missing" arranges nothing, so its path is unknown to the server. "cut_short" sends 5000 bytes
  // where 9000 are announced, so the client has to notice the shortfall itself.
  const row rows[] = {
      {"missing", [](loopback_server&, const std::string&) {}},
      {"status404", [](loopback_server& s, const std::string& p) { s.serve_status(p, 404); }},
      {"status500", [](loopback_server& s, const std::string& p) { s.serve_status(p, 500); }},
      {"cut_short",
       [](loopback_server& s, const std::string& p) { s.serve_cut_short(p, std::string(5000, 'x'), 9000); }},
      {"redirect_to_http",
       [](loopback_server& s, const std::string& p) {
         // The target gets an answer of its own, under a name derived from the row's path, so it
         // is arranged before the redirect that points to it.
         s.serve(p + "-target", "body");
         s.serve_redirect(p,
                          "http://127.0.0.1:" + std::to_string(s.port()) + "/halvobluetoothmanager/" + p + "-target");
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The server is shared by the whole suite, so each row needs a path that no other row or test
    // arranges differently.
    const std::string path = std::string("failed-") + r.name;
    r.arrange(server(), path);
    const std::string url = server().url(path);

    const outcome plain = via_fetch_url(url);
    EXPECT_FALSE(plain.ok);
    EXPECT_EQ(plain.body, "");
    const outcome cancellable = via_cancellable(url);
    EXPECT_FALSE(cancellable.ok);
    EXPECT_EQ(cancellable.body, "");
    // The file download reports through its return value: the target path on success and an empty
    // string on failure.
    EXPECT_EQ(download_url_to_file(url, (dir_ / "out.bin").string()), "");
    EXPECT_TRUE(files_in_dir().empty()) << "a failed download left a file";
  }
}

TEST_F(fetch_test, RedirectToHttpsIsFollowed) {
  server().serve("redirect-target", "moved here");
  // The location is built by the same url() as the source, so the scheme does not change on the
  // way, unlike in the redirect_to_http row above.
  server().serve_redirect("redirect-source", server().url("redirect-target"));
  EXPECT_EQ(via_fetch_url(server().url("redirect-source")).body, "moved here");
}

TEST_F(fetch_test, EmptyBodyIsSuccessExceptForTheCancellableFetch) {
  server().serve("empty", "");
  const std::string url = server().url("empty");
  const outcome plain = via_fetch_url(url);
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.body, "");
  // The cancellable fetch reports an empty answer as a failure. A caller of it cannot tell the two
  // apart from the result alone.
  EXPECT_FALSE(via_cancellable(url).ok);

  const std::string path = (dir_ / "empty.bin").string();
  // An empty answer still makes a file of zero bytes, and the returned path marks success.
  EXPECT_EQ(download_url_to_file(url, path), path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(fetch_test, BodiesAroundThePieceSizeArriveWhole) {
  // One byte, then one less than a piece, exactly one piece and one more, then three full pieces
  // with 17 bytes left over. An error in joining pieces or in handling the last short one changes
  // the body.
  for (std::size_t size : {std::size_t{1}, kFetchPieceBytes - 1, kFetchPieceBytes, kFetchPieceBytes + 1,
                           std::size_t{3 * kFetchPieceBytes + 17}}) {
    SCOPED_TRACE(size);
    // The size also serves as the seed, so bodies of neighbouring sizes already differ in their
    // first byte.
    const std::string body = as_text(pattern_bytes(size, static_cast<unsigned>(size)));
    // The name serves as the server path and as the file name, so the sizes do not overwrite one
    // another.
    const std::string path = "piece-" + std::to_string(size);
    server().serve(path, body);
    EXPECT_EQ(via_fetch_url(server().url(path)).body, body);
    const outcome cancellable = via_cancellable(server().url(path));
    EXPECT_TRUE(cancellable.ok);
    EXPECT_EQ(cancellable.body, body);
    const std::string file = (dir_ / path).string();
    EXPECT_EQ(download_url_to_file(server().url(path), file), file);
    EXPECT_EQ(read_text(file), body);
  }
}

TEST_F(fetch_test, SizeCapIsInclusiveAndHoldsWithOrWithoutLength) {
  // Exactly the cap must pass and one byte more must fail. Both sizes are served with a length and
  // in chunks.
  const std::string at_cap(kListSizeCap, 'a');
  const std::string over_cap(kListSizeCap + 1, 'b');
  server().serve("cap-at", at_cap);
  server().serve("cap-over", over_cap);
  // A chunked answer announces no total, so going over the cap can only be noticed by counting the
  // bytes as they arrive.
  server().serve_chunked("cap-over-chunked", over_cap);
  server().serve_chunked("cap-at-chunked", at_cap);

  EXPECT_TRUE(via_fetch_url(server().url("cap-at")).ok);
  EXPECT_TRUE(via_fetch_url(server().url("cap-at-chunked")).ok);
  EXPECT_FALSE(via_fetch_url(server().url("cap-over")).ok);
  EXPECT_FALSE(via_fetch_url(server().url("cap-over-chunked")).ok);

  fetch_options small;
  // A limit passed in the options applies in place of the list cap: 101 bytes fail against 100,
  // although they are far below what fetch_url accepts.
  small.max_bytes = 100;
  server().serve("cap-101", std::string(101, 'c'));
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(fetch_url_cancellable_with(server().url("cap-101"), bytes, nullptr, nullptr, small));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(download_url_to_file_with(server().url("cap-101"), (dir_ / "x").string(), small), "");
  EXPECT_TRUE(files_in_dir().empty());
}

TEST_F(fetch_test, GoOnTestPassesWhenEitherFlagIsSetOrNoneIsGiven) {
  server().serve("flags", "flag body");
  std::atomic<bool> on{true};
  std::atomic<bool> off{false};
  // The two flags as passed to the fetch, where null means that no flag is given, and whether the
  // fetch is expected to go on.
  struct row {
    const std::atomic<bool>* a;
    const std::atomic<bool>* b;
    bool expected;
  };
  // One set flag is enough, even beside a cleared one. A null flag does not count as set once the
  // other is given: off with null stops the fetch, while null with null lets it run.
  const row rows[] = {
      {nullptr, nullptr, true}, {&on, nullptr, true},   {nullptr, &on, true},   {&off, &on, true},
      {&on, &off, true},        {&off, nullptr, false}, {nullptr, &off, false}, {&off, &off, false},
  };
  for (const row& r : rows) {
    // Hit counts add up across the rows because they all use one path, so the difference is
    // checked and not the total.
    const std::size_t hits_before = server().hits("flags");
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(fetch_url_cancellable(server().url("flags"), bytes, r.a, r.b), r.expected);
    EXPECT_EQ(as_text(bytes), r.expected ? "flag body" : "");
    // A failed test before the request sends no request at all.
    EXPECT_EQ(server().hits("flags") - hits_before, r.expected ? 1u : 0u);
  }
}

TEST_F(fetch_test, ClearingTheFlagMidBodyDiscardsTheData) {
  // 64 MiB, produced by the server, is large enough that the transfer is still running when the
  // first progress report clears the flag.
  server().serve_generated("cancel-mid", 64ull << 20);
  std::atomic<bool> run{true};
  std::uint64_t seen = 0;
  fetch_options options;
  // Runs inside the fetch call, so the locals captured by reference are still alive. Each report
  // must carry the announced total.
  options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    seen = received;
    EXPECT_EQ(total, std::optional<std::uint64_t>(64ull << 20));
    // Clearing the flag here makes the moment of cancelling depend on received data and not on a
    // timer.
    run = false;
  };
  std::vector<std::uint8_t> bytes;
  // The flag goes in as the second one with null as the first, so this also covers the position
  // that the stall test leaves empty.
  EXPECT_FALSE(fetch_url_cancellable_with(server().url("cancel-mid"), bytes, nullptr, &run, options));
  EXPECT_GT(seen, 0u);
  // Less than the full size proves that the fetch stopped early and did not just throw away a
  // finished body.
  EXPECT_LT(seen, 64ull << 20);
  EXPECT_TRUE(bytes.empty());
  // clear() alone would empty the vector but keep its capacity, so zero here means that the memory
  // was given back too.
  EXPECT_EQ(bytes.capacity(), 0u) << "the reservation is kept after cancelling";
}

TEST_F(fetch_test, ClearingTheFlagWhileTheServerStallsEndsTheFetchPromptly) {
  // Real time: this is a real socket on which nothing arrives.
  for (const char* first_part : {"", "some of it"}) {
    SCOPED_TRACE(first_part);
    // The length of the first part makes the path unique: stall-0 and stall-10.
    const std::string path = std::string("stall-") + std::to_string(std::string(first_part).size());
    server().serve_stalled(path, first_part, 10000);
    std::atomic<bool> run{true};
    std::vector<std::uint8_t> bytes;
    // Starts as true, so the check for false below passes only if the fetch itself returned false.
    bool result = true;
    const auto start = std::chrono::steady_clock::now();
    // The fetch blocks, so it needs a thread of its own while this one clears the flag. The thread
    // uses the locals by reference and must be joined before they are read or go out of scope.
    std::thread fetcher([&] { result = fetch_url_cancellable(server().url(path), bytes, &run, nullptr); });
    // Gives the fetch time to connect and reach the stall before the flag is cleared.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run = false;
    const auto cleared = std::chrono::steady_clock::now();
    fetcher.join();
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_FALSE(result);
    EXPECT_TRUE(bytes.empty());
    // Measured from the clearing, not from the start. Three seconds leave room for a slow machine,
    // yet a fetch that waits without looking at its flag exceeds them.
    EXPECT_LT(ended - cleared, std::chrono::seconds(3));
    EXPECT_GE(ended - start, std::chrono::milliseconds(300));
  }
}

TEST_F(fetch_test, FailedDownloadLeavesTheEarlierFileAsItWas) {
  const std::filesystem::path target = dir_ / "setup.deb";
  // Two different failures: one breaks off after part of the body has arrived, the other brings an
  // error status.
  server().serve_cut_short("replace-cut", std::string(6000, 'n'), 12000);
  server().serve_status("replace-404", 404);
  for (const char* path : {"replace-cut", "replace-404"}) {
    SCOPED_TRACE(path);
    // Written anew for each row, so a row does not depend on what the one before left behind.
    write_text(target, "the earlier file");
    EXPECT_EQ(download_url_to_file(server().url(path), target.string()), "");
    EXPECT_EQ(read_text(target), "the earlier file");
    // The earlier file must be the only name in the directory, so data received before the failure
    // may not remain under another name.
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{"setup.deb"});
  }
  server().serve("replace-ok", "the new file");
  // The same target is replaced once a download completes, which shows that the failures above
  // were not due to the target itself.
  EXPECT_EQ(download_url_to_file(server().url("replace-ok"), target.string()), target.string());
  EXPECT_EQ(read_text(target), "the new file");
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"setup.deb"});
}

TEST_F(fetch_test, DownloadIntoAMissingDirectoryFails) {
  server().serve("nodir", "x");
  // The download does not create parent directories. The answer itself is available, so the target
  // is what makes this fail.
  EXPECT_EQ(download_url_to_file(server().url("nodir"), (dir_ / "no" / "such" / "f").string()), "");
}

TEST_F(fetch_test, ServerWithAnotherCaIsRefused) {
  // A second server whose CA file is not handed to trust_ca_file_in_process. The fixture does that
  // only for the suite's own server.
  loopback_server stranger;
  ASSERT_TRUE(stranger.running());
  stranger.serve("Software", "not to be trusted");
  EXPECT_FALSE(via_fetch_url(stranger.url("Software")).ok);
  EXPECT_FALSE(via_cancellable(stranger.url("Software")).ok);
  EXPECT_EQ(download_url_to_file(stranger.url("Software"), (dir_ / "x").string()), "");
  EXPECT_TRUE(files_in_dir().empty());

  // The fetches above report only that they failed. Asking the client directly shows that the
  // certificate was the reason, and not a refused connection or a missing path.
  http_request request;
  request.url = stranger.url("Software");
  request.max_body_bytes = 100;
  EXPECT_EQ(current_http_client().get(request).error, http_error::certificate);
}

TEST_F(fetch_test, PlainHttpOnlyForLoopbackHosts) {
  // Runs without TLS on a loopback address, the one kind of host for which plain http is accepted.
  loopback_server plain(loopback_server::scheme::http);
  ASSERT_TRUE(plain.running());
  plain.serve("Software", "plain list");
  EXPECT_EQ(via_fetch_url(plain.url("Software")).body, "plain list");

  // A foreign host over http, two other schemes and a text that is no URL. The ftp row names a
  // loopback address, so the exception for loopback covers http only.
  for (const char* url : {"http://firmware.example/halvobluetoothmanager/Software", "ftp://127.0.0.1/x",
                          "file:///etc/hostname", "not a url"}) {
    SCOPED_TRACE(url);
    http_request request;
    request.url = url;
    request.max_body_bytes = 100;
    // Expecting bad_url and not host_not_found shows that the URL itself was turned down, before
    // any name lookup could fail.
    EXPECT_EQ(current_http_client().get(request).error, http_error::bad_url);
  }
}

TEST_F(fetch_test, ContentLengthReachesTheSinkBeforeTheBody) {
  server().serve("announce", std::string(10000, 'z'));
  http_request request;
  request.url = server().url("announce");
  request.max_body_bytes = kListSizeCap;
  // Empty until on_response has run, which lets on_body tell whether it was called too early.
  std::optional<std::uint64_t> announced;
  bool body_before_response = false;
  std::uint64_t taken = 0;
  request.on_response = [&](const http_response_info& info) {
    EXPECT_EQ(info.status, 200);
    announced = info.content_length;
    // Returning true lets the transfer go on. A false from a sink ends it, as the why-refused row
    // of the next test shows for on_body.
    return true;
  };
  request.on_body = [&](const std::uint8_t*, std::size_t n) {
    // Stays set once it happened, so a single early piece is enough to fail the check at the end.
    if (!announced) body_before_response = true;
    taken += n;
    return true;
  };
  const http_result result = current_http_client().get(request);
  EXPECT_TRUE(result.complete());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(announced, std::optional<std::uint64_t>(10000));
  EXPECT_FALSE(body_before_response);
  EXPECT_EQ(taken, 10000u);
  // The client's own count must match what the sink added up from its pieces.
  EXPECT_EQ(result.body_bytes, 10000u);
}

TEST_F(fetch_test, ClientNamesWhyARequestFailed) {
  // Announces exactly 100 bytes, which the limit below still allows, so the missing 97 are what
  // ends this request.
  server().serve_cut_short("why-cut", "abc", 100);
  server().serve_redirect("why-redirect", "http://127.0.0.1:" + std::to_string(server().port()) + "/x");
  server().serve("why-large", std::string(101, 'l'));
  // The same 101 bytes without an announced length must give the same error, although the excess
  // shows only while reading.
  server().serve_chunked("why-large-chunked", std::string(101, 'l'));
  server().serve("why-refused", "abc");
  struct row {
    const char* path;
    http_error expected;
  };
  const row rows[] = {
      {"why-cut", http_error::cut_short},           {"why-redirect", http_error::redirect_refused},
      {"why-large", http_error::too_large},         {"why-large-chunked", http_error::too_large},
      {"why-refused", http_error::refused_by_sink},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    http_request request;
    request.url = server().url(r.path);
    // One limit for all rows: one byte too small for the two large bodies and enough for the
    // others.
    request.max_body_bytes = 100;
    // Accepts the data except for why-refused. There the three bytes are within the limit, so the
    // sink's answer alone ends the transfer.
    request.on_body = [&](const std::uint8_t*, std::size_t) { return std::string(r.path) != "why-refused"; };
    EXPECT_EQ(current_http_client().get(request).error, r.expected);
  }
}

TEST(HttpFailureCause, TheStatusOrTheErrorInAFewWords) {
  struct cause_case {
    http_result result;
    const char* cause;
  };
  // An error status is named even when the sink refused the body: 404 with refused_by_sink gives
  // "HTTP 404". A refused redirect is named by its error and not as "HTTP 302". With status 200
  // the error decides, and without an error the cause is empty.
  const cause_case cases[] = {
      {{200, http_error::none, 5}, ""},
      {{404, http_error::refused_by_sink, 0}, "HTTP 404"},
      {{500, http_error::none, 10}, "HTTP 500"},
      {{302, http_error::redirect_refused, 0}, "redirect refused"},
      {{0, http_error::host_not_found, 0}, "host not found"},
      {{0, http_error::connection_refused, 0}, "connection refused"},
      {{0, http_error::timed_out, 0}, "timed out"},
      {{0, http_error::certificate, 0}, "certificate not trusted"},
      {{200, http_error::too_large, 0}, "answer too large"},
      {{200, http_error::cancelled, 100}, "cancelled"},
  };
  for (const cause_case& k : cases) EXPECT_EQ(http_failure_cause(k.result), k.cause) << k.cause;
}

TEST(UrlHost, TheHostWithItsPortWithoutUserInformation) {
  EXPECT_EQ(url_host("https://firmware.example/halvobluetoothmanager/Firmware"), "firmware.example");
  EXPECT_EQ(url_host("https://127.0.0.1:4443/x/Software"), "127.0.0.1:4443");
  // The user part before '@' is dropped, the port stays, and the '?' ends the host although no
  // slash comes before it.
  EXPECT_EQ(url_host("https://me@firmware.example:8443?q"), "firmware.example:8443");
  // The colons inside the brackets belong to the address. Only the one after the closing bracket
  // starts the port.
  EXPECT_EQ(url_host("https://[::1]:9/#f"), "[::1]:9");
}

TEST(FileUrl, EachPathSegmentIsPercentEncodedAndTheSeparatorsStay) {
  const std::string base = "https://example.test/halvobluetoothmanager/";
  // A '%' followed by two hex digits is kept as an existing escape, so %20 does not turn into
  // %2520, while the '%' in "100%.bin" becomes %25. Bytes outside ASCII are encoded one by one,
  // and a double slash is not collapsed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ZR2/fw_1.3.bin", "ZR2/fw_1.3.bin"},
      {"fw 1.3.bin", "fw%201.3.bin"},
      {"new builds/ZR2 fw.bin", "new%20builds/ZR2%20fw.bin"},
      {"a#b?c.bin", "a%23b%3Fc.bin"},
      {"tab\tand\"quote\".bin", "tab%09and%22quote%22.bin"},
      {"back\\slash.bin", "back%5Cslash.bin"},
      {"caf\xC3\xA9.bin", "caf%C3%A9.bin"},
      {"100%.bin", "100%25.bin"},
      {"already%20encoded.bin", "already%20encoded.bin"},
      {"-._~!$&'()*+,;=@.bin", "-._~!$&'()*+,;=@.bin"},
      {"dir//f.bin", "dir//f.bin"},
  };
  for (const auto& [file, encoded] : cases) EXPECT_EQ(file_url(base, file), base + encoded) << file;
  // A '%' too near the end is no escape, whatever lies past the file part.
  const std::string_view cut = std::string_view("cut%4A").substr(0, 5);
  // The view ends after the '4', but the 'A' still follows in memory. Reading past the view's
  // length would take %4A for an escape and leave the '%' as it is.
  EXPECT_EQ(file_url(base, cut), base + "cut%254");
  // Here the '%' is the last character of the view, with no digit after it at all.
  EXPECT_EQ(file_url(base, std::string_view("cut%4A").substr(0, 4)), base + "cut%25");
}

// Confirms the new updater and saves it where `path` says.
struct saving_ui final : updater_ui {
  // path is set by the test before the check and handed out as the user's choice. opened records
  // what the updater asked to open.
  std::string path, opened;
  // Set when the updater reports a failed download, so a test can check that the user would be
  // told.
  bool failed = false;
  void show_network_error() override {}
  bool confirm_new_updater(const std::string&) override { return true; }
  std::optional<std::string> choose_installer_path(const std::string&, const std::string&,
                                                   const std::string&) override {
    return path;
  }
  void begin_wait() override {}
  void end_wait() override {}
  void show_download_failed() override { failed = true; }
  bool open_file(const std::string& p) override {
    // Only records the path and reports success. Nothing is started, so the installer can be any
    // short text.
    opened = p;
    return true;
  }
  // Does nothing, so the test process goes on running when the updater asks for its end.
  void end_process(int) override {}
};

// A list's file part with a space, fetched by the firmware download and by the updater
// download as a user's list names it.
TEST_F(fetch_test, FileNamesWithASpaceAreFetchedByBothDownloads) {
  // Ends in a slash, because the list name and the file names are appended to it directly.
  const std::string base = server().url("spaces/");
  const std::string firmware = "ZR2 firmware/fw 1.3.bin";
  // Registered with the plain space. The client asks for the percent-encoded form, so a hit under
  // this name shows that both forms meet at the server.
  server().serve("spaces/" + firmware, std::string(5000, 'f'));
  {
    SCOPED_TRACE("firmware download");
    // A headset of doubles whose list entry names the file.
    server().serve("spaces/Firmware", "ZR2:v1.3:" + firmware + "\n");
    // Static, because kRecord keeps a pointer to it. The handlers not set here keep their default
    // values.
    static constexpr device_handler kReads = [] {
      device_handler h{};
      h.read_version = [](std::uint16_t, char* buf, int size) {
        // Reports v1.0, which is older than the v1.3 in the list, so the listed file is an update
        // for this device.
        std::snprintf(buf, static_cast<std::size_t>(size), "v1.0");
        return 0;
      };
      return h;
    }();
    // Static as well, since find_product hands out its address.
    static const product_record kRecord{0x5420, "ZR2", &kReads, "ZR2"};
    // Starts from the default services and replaces those that would look for a device or for the
    // list's address, so the controller finds the double and the loopback server.
    controller_services services = default_controller_services();
    services.register_handlers = [] {};
    services.base_url = [base] { return base; };
    services.find_any_product = [] { return kRecord.product_id; };
    services.find_product = [](std::uint16_t) { return &kRecord; };
    services.read_device_identity = [](std::uint16_t, const std::string&) { return device_identity{}; };
    // Fills the reference parameter and returns the same text.
    services.read_device_name = [](std::string& model) { return model = "ZR2"; };
    device_controller controller(services);
    event_queue window;
    update_flow flow(controller);
    // The steps build on each other: detection must be started, have reported its result and be
    // marked as done before the download is started.
    ASSERT_EQ(flow.begin_detection(window.id()), kStartOk);
    ASSERT_EQ(name_of(next_result(window, 20'000)), "detection_finished");
    flow.detection_done();
    ASSERT_EQ(controller.start_download(window.id()), kStartOk);
    const auto m = next_result(window, 20'000);
    // Must stop the test here if no result came in time, because the next line dereferences it.
    ASSERT_TRUE(m);
    EXPECT_EQ(name_of(*m), "download_finished");
    EXPECT_TRUE(controller.has_cached_firmware());
    // Lets the workers finish before the hits are read and before the window and the controller go
    // out of scope.
    controller.wait_for_all_workers();
    EXPECT_EQ(server().hits("spaces/" + firmware), 1u);
  }
  {
    SCOPED_TRACE("updater download");
    // A key pair made for this test. Its public half goes into the settings and it signs the body,
    // so the signature check runs on matching data.
    ed25519_test_key key;
    ASSERT_TRUE(key.valid());
    const std::string installer = "new builds/zr-setup.exe";
    const std::string body = "installer bytes";
    self_update_settings settings;
    settings.publisher_key = key.public_key_base64();
    // A list line holds the updater's key, the version and the file, separated by colons. The file
    // part may contain a space and a folder.
    server().serve("spaces/Software", settings.updater_key + ":V9.0:" + installer + "\n");
    server().serve("spaces/" + installer, body);
    // The signature lies beside the installer under the same name with .sig added, so the space
    // has to be handled for this request too.
    server().serve("spaces/" + installer + ".sig", key.sign(body));
    saving_ui ui;
    ui.path = (dir_ / "zr-setup.exe").string();
    EXPECT_EQ(check_for_new_updater(base, ui, settings), self_update_outcome::opened);
    EXPECT_EQ(ui.opened, ui.path);
    EXPECT_EQ(read_text(ui.path), body);
    // The installer is requested exactly once; the saved copy is the one that was opened.
    EXPECT_EQ(server().hits("spaces/" + installer), 1u);
  }
}

struct target_case {
  const char* name;
  // Makes what is at the download's target; empty: cannot be made here.
  std::function<std::filesystem::path(const testing_files::scratch_dir&)> make;
  // Whether the download should succeed. It also decides whether a request is expected, since a
  // refused target must not cause one.
  bool ok;
  // Looks at the directory after the download: a refused target must still be the same kind of
  // node, an accepted one must lead to the new text.
  std::function<void(const testing_files::scratch_dir&)> after;
};

// The file download never destroys what is at its path: a node or a folder is refused before
// anything is requested, a link is written through and stays.
TEST_F(fetch_test, DownloadTargetsThatAreNotRegularFilesAreRefusedBeforeTheRequest) {
  namespace fs = std::filesystem;
  using testing_files::scratch_dir;
  server().serve("target", "the download");
  // symlink_status does not follow links. With status() a link to a file would report a regular
  // file, and a replaced link would go unnoticed.
  const auto type_of = [](const scratch_dir& d, const char* name) { return fs::symlink_status(d / name).type(); };
  const std::vector<target_case> cases = {
      {"regular file", [](const scratch_dir& d) { return d.file("f.bin", "old"); }, true,
       [](const scratch_dir& d) { EXPECT_EQ(read_text(d / "f.bin"), "the download"); }},
      {"directory", [](const scratch_dir& d) { return d.folder("dir"); }, false,
       [&](const scratch_dir& d) { EXPECT_EQ(type_of(d, "dir"), fs::file_type::directory); }},
      {"FIFO", [](const scratch_dir& d) { return d.fifo("pipe"); }, false,
       [&](const scratch_dir& d) { EXPECT_EQ(type_of(d, "pipe"), fs::file_type::fifo); }},
      {"device node", [](const scratch_dir& d) { return d.null_device("null"); }, false,
       [&](const scratch_dir& d) { EXPECT_EQ(type_of(d, "null"), fs::file_type::character); }},
      {"symlink to a file",
       [](const scratch_dir& d) {
         d.file("real.bin", "old");
         // The link's target is given relative to the scratch directory that holds both.
         return d.link("link.bin", "real.bin");
       },
       true,
       [&](const scratch_dir& d) {
         EXPECT_EQ(type_of(d, "link.bin"), fs::file_type::symlink);
         EXPECT_EQ(read_text(d / "real.bin"), "the download");
       }},
      {"dangling symlink", [](const scratch_dir& d) { return d.link("dangling", "made.bin"); }, true,
       [&](const scratch_dir& d) {
         // The link must survive although its target did not exist. The download creates made.bin
         // behind it.
         EXPECT_EQ(type_of(d, "dangling"), fs::file_type::symlink);
         EXPECT_EQ(read_text(d / "made.bin"), "the download");
       }},
  };
  for (const target_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so the name check at the end sees only what this case left.
    scratch_dir dir;
    const fs::path target = c.make(dir);
    // An empty path means that the node could not be created. The case is reported as skipped and
    // does not fail the test.
    if (target.empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made here (needs root)\n";
      continue;
    }
    // Taken before each download because the cases share one server path. A refused target must
    // leave the count as it is, an accepted one adds exactly one.
    const std::size_t hits = server().hits("target");
    EXPECT_EQ(download_url_to_file(server().url("target"), target.string()), c.ok ? target.string() : "");
    EXPECT_EQ(server().hits("target"), hits + (c.ok ? 1 : 0));
    c.after(dir);
    for (const auto& name : dir.names()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
}

// The self-update's save goes through the same writer: a node at the chosen path is refused
// before the installer is fetched, a link is written through, and nothing is left beside it.
TEST_F(fetch_test, SelfUpdateSaveNeverReplacesANodeAndWritesThroughALink) {
  namespace fs = std::filesystem;
  ed25519_test_key key;
  ASSERT_TRUE(key.valid());
  self_update_settings settings;
  settings.publisher_key = key.public_key_base64();
  const std::string base = server().url("save-target/");
  const std::string body = "signed installer";
  server().serve("save-target/Software", settings.updater_key + ":9.0:setup.exe\n");
  server().serve("save-target/setup.exe", body);
  server().serve("save-target/setup.exe.sig", key.sign(body));
  // Shared by both blocks below, which is why the pipe of the first still shows in the names
  // checked by the second.
  testing_files::scratch_dir dir;
  {
    SCOPED_TRACE("FIFO");
    saving_ui ui;
    ui.path = dir.fifo("pipe").string();
    EXPECT_EQ(check_for_new_updater(base, ui, settings), self_update_outcome::download_failed);
    EXPECT_TRUE(ui.failed);
    EXPECT_EQ(fs::symlink_status(dir / "pipe").type(), fs::file_type::fifo);
    // Zero can be checked directly, since the save-target paths are used by this test alone and no
    // earlier block has fetched the installer.
    EXPECT_EQ(server().hits("save-target/setup.exe"), 0u);
  }
  {
    SCOPED_TRACE("symlink");
    // The folder has to exist before the file is put into it, and the link then points to that
    // file by a relative path.
    dir.folder("real");
    dir.file("real/setup.exe", "old");
    saving_ui ui;
    ui.path = dir.link("setup.exe", "real/setup.exe").string();
    EXPECT_EQ(check_for_new_updater(base, ui, settings), self_update_outcome::opened);
    EXPECT_TRUE(fs::is_symlink(dir / "setup.exe"));
    // The new content must arrive in the file behind the link, in place of "old".
    EXPECT_EQ(read_text(dir / "real/setup.exe"), body);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"pipe", "real", "setup.exe"}));
    // dir.names() shows the folder but not what is in it, so the directory of the real file is
    // listed separately for leftovers.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir / "real")) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"setup.exe"});
  }
}

}  // namespace
}  // namespace zr::testing_http
