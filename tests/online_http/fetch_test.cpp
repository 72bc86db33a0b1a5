#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "http_fixture.hpp"
#include "online/fetch.hpp"
#include "platform/http_client.hpp"

namespace zr::testing_http {
namespace {

using fetch_test = http_test;

// The three fetches, side by side, each reporting success and what it got.
struct outcome {
  bool ok = false;
  std::string body;
};

outcome via_fetch_url(const std::string& url) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  outcome o;
  o.ok = fetch_url(url, bytes);
  o.body = as_text(bytes);
  return o;
}

outcome via_cancellable(const std::string& url) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  std::atomic<bool> run{true};
  outcome o;
  o.ok = fetch_url_cancellable(url, bytes, &run, nullptr);
  o.body = as_text(bytes);
  return o;
}

TEST_F(fetch_test, FailedAnswersGiveNothingFromAllThreeFetches) {
  struct row {
    const char* name;
    void (*arrange)(loopback_server&, const std::string& path);
  };
  const row rows[] = {
      {"missing", [](loopback_server&, const std::string&) {}},
      {"status404", [](loopback_server& s, const std::string& p) { s.serve_status(p, 404); }},
      {"status500", [](loopback_server& s, const std::string& p) { s.serve_status(p, 500); }},
      {"cut_short", [](loopback_server& s, const std::string& p) { s.serve_cut_short(p, std::string(5000, 'x'), 9000); }},
      {"redirect_to_http",
       [](loopback_server& s, const std::string& p) {
         s.serve(p + "-target", "body");
         s.serve_redirect(p, "http://127.0.0.1:" + std::to_string(s.port()) + "/halvobluetoothmanager/" + p + "-target");
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = std::string("failed-") + r.name;
    r.arrange(server(), path);
    const std::string url = server().url(path);

    const outcome plain = via_fetch_url(url);
    EXPECT_FALSE(plain.ok);
    EXPECT_EQ(plain.body, "");
    const outcome cancellable = via_cancellable(url);
    EXPECT_FALSE(cancellable.ok);
    EXPECT_EQ(cancellable.body, "");
    EXPECT_EQ(download_url_to_file(url, (dir_ / "out.bin").string()), "");
    EXPECT_TRUE(files_in_dir().empty()) << "a failed download left a file";
  }
}

TEST_F(fetch_test, RedirectToHttpsIsFollowed) {
  server().serve("redirect-target", "moved here");
  server().serve_redirect("redirect-source", server().url("redirect-target"));
  EXPECT_EQ(via_fetch_url(server().url("redirect-source")).body, "moved here");
}

TEST_F(fetch_test, EmptyBodyIsSuccessExceptForTheCancellableFetch) {
  server().serve("empty", "");
  const std::string url = server().url("empty");
  const outcome plain = via_fetch_url(url);
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.body, "");
  EXPECT_FALSE(via_cancellable(url).ok);

  const std::string path = (dir_ / "empty.bin").string();
  EXPECT_EQ(download_url_to_file(url, path), path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(fetch_test, BodiesAroundThePieceSizeArriveWhole) {
  for (std::size_t size : {std::size_t{1}, kFetchPieceBytes - 1, kFetchPieceBytes, kFetchPieceBytes + 1,
                           std::size_t{3 * kFetchPieceBytes + 17}}) {
    SCOPED_TRACE(size);
    const std::string body = as_text(pattern_bytes(size, static_cast<unsigned>(size)));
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
  const std::string at_cap(kListSizeCap, 'a');
  const std::string over_cap(kListSizeCap + 1, 'b');
  server().serve("cap-at", at_cap);
  server().serve("cap-over", over_cap);
  server().serve_chunked("cap-over-chunked", over_cap);
  server().serve_chunked("cap-at-chunked", at_cap);

  EXPECT_TRUE(via_fetch_url(server().url("cap-at")).ok);
  EXPECT_TRUE(via_fetch_url(server().url("cap-at-chunked")).ok);
  EXPECT_FALSE(via_fetch_url(server().url("cap-over")).ok);
  EXPECT_FALSE(via_fetch_url(server().url("cap-over-chunked")).ok);

  fetch_options small;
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
  struct row {
    const std::atomic<bool>* a;
    const std::atomic<bool>* b;
    bool expected;
  };
  const row rows[] = {
      {nullptr, nullptr, true}, {&on, nullptr, true}, {nullptr, &on, true}, {&off, &on, true},
      {&on, &off, true},        {&off, nullptr, false}, {nullptr, &off, false}, {&off, &off, false},
  };
  for (const row& r : rows) {
    const std::size_t hits_before = server().hits("flags");
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(fetch_url_cancellable(server().url("flags"), bytes, r.a, r.b), r.expected);
    EXPECT_EQ(as_text(bytes), r.expected ? "flag body" : "");
    // A failed test before the request sends no request at all.
    EXPECT_EQ(server().hits("flags") - hits_before, r.expected ? 1u : 0u);
  }
}

TEST_F(fetch_test, ClearingTheFlagMidBodyDiscardsTheData) {
  server().serve_generated("cancel-mid", 64ull << 20);
  std::atomic<bool> run{true};
  std::uint64_t seen = 0;
  fetch_options options;
  options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    seen = received;
    EXPECT_EQ(total, std::optional<std::uint64_t>(64ull << 20));
    run = false;
  };
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(fetch_url_cancellable_with(server().url("cancel-mid"), bytes, nullptr, &run, options));
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, 64ull << 20);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(bytes.capacity(), 0u) << "the reservation is kept after cancelling";
}

TEST_F(fetch_test, ClearingTheFlagWhileTheServerStallsEndsTheFetchPromptly) {
  // Real time: this is a real socket on which nothing arrives.
  for (const char* first_part : {"", "some of it"}) {
    SCOPED_TRACE(first_part);
    const std::string path = std::string("stall-") + std::to_string(std::string(first_part).size());
    server().serve_stalled(path, first_part, 10000);
    std::atomic<bool> run{true};
    std::vector<std::uint8_t> bytes;
    bool result = true;
    const auto start = std::chrono::steady_clock::now();
    std::thread fetcher([&] { result = fetch_url_cancellable(server().url(path), bytes, &run, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run = false;
    const auto cleared = std::chrono::steady_clock::now();
    fetcher.join();
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_FALSE(result);
    EXPECT_TRUE(bytes.empty());
    EXPECT_LT(ended - cleared, std::chrono::seconds(3));
    EXPECT_GE(ended - start, std::chrono::milliseconds(300));
  }
}

TEST_F(fetch_test, FailedDownloadLeavesTheEarlierFileAsItWas) {
  const std::filesystem::path target = dir_ / "setup.deb";
  server().serve_cut_short("replace-cut", std::string(6000, 'n'), 12000);
  server().serve_status("replace-404", 404);
  for (const char* path : {"replace-cut", "replace-404"}) {
    SCOPED_TRACE(path);
    write_text(target, "the earlier file");
    EXPECT_EQ(download_url_to_file(server().url(path), target.string()), "");
    EXPECT_EQ(read_text(target), "the earlier file");
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{"setup.deb"});
  }
  server().serve("replace-ok", "the new file");
  EXPECT_EQ(download_url_to_file(server().url("replace-ok"), target.string()), target.string());
  EXPECT_EQ(read_text(target), "the new file");
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"setup.deb"});
}

TEST_F(fetch_test, DownloadIntoAMissingDirectoryFails) {
  server().serve("nodir", "x");
  EXPECT_EQ(download_url_to_file(server().url("nodir"), (dir_ / "no" / "such" / "f").string()), "");
}

TEST_F(fetch_test, ServerWithAnotherCaIsRefused) {
  loopback_server stranger;
  ASSERT_TRUE(stranger.running());
  stranger.serve("Software", "not to be trusted");
  EXPECT_FALSE(via_fetch_url(stranger.url("Software")).ok);
  EXPECT_FALSE(via_cancellable(stranger.url("Software")).ok);
  EXPECT_EQ(download_url_to_file(stranger.url("Software"), (dir_ / "x").string()), "");
  EXPECT_TRUE(files_in_dir().empty());

  http_request request;
  request.url = stranger.url("Software");
  request.max_body_bytes = 100;
  EXPECT_EQ(current_http_client().get(request).error, http_error::tls);
}

TEST_F(fetch_test, PlainHttpOnlyForLoopbackHosts) {
  loopback_server plain(loopback_server::scheme::http);
  ASSERT_TRUE(plain.running());
  plain.serve("Software", "plain list");
  EXPECT_EQ(via_fetch_url(plain.url("Software")).body, "plain list");

  for (const char* url : {"http://firmware.example/halvobluetoothmanager/Software", "ftp://127.0.0.1/x",
                          "file:///etc/hostname", "not a url"}) {
    SCOPED_TRACE(url);
    http_request request;
    request.url = url;
    request.max_body_bytes = 100;
    EXPECT_EQ(current_http_client().get(request).error, http_error::bad_url);
  }
}

// Sets an environment variable for the scope and puts back what was there.
class scoped_env {
 public:
  scoped_env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~scoped_env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(fetch_test, LoopbackRequestsNeverGoThroughAProxy) {
  loopback_server plain(loopback_server::scheme::http);
  ASSERT_TRUE(plain.running());
  plain.serve("Software", "plain list");
  server().serve("proxied", "tls list");
  // Nothing listens there: a request sent to this proxy fails.
  const char* proxy = "http://127.0.0.1:1";
  const scoped_env http_proxy("http_proxy", proxy);
  const scoped_env https_proxy("https_proxy", proxy);
  const scoped_env all_proxy("ALL_PROXY", proxy);
  EXPECT_EQ(via_fetch_url(plain.url("Software")).body, "plain list");
  EXPECT_EQ(via_fetch_url(server().url("proxied")).body, "tls list");
}

TEST_F(fetch_test, ContentLengthReachesTheSinkBeforeTheBody) {
  server().serve("announce", std::string(10000, 'z'));
  http_request request;
  request.url = server().url("announce");
  request.max_body_bytes = kListSizeCap;
  std::optional<std::uint64_t> announced;
  bool body_before_response = false;
  std::uint64_t taken = 0;
  request.on_response = [&](const http_response_info& info) {
    EXPECT_EQ(info.status, 200);
    announced = info.content_length;
    return true;
  };
  request.on_body = [&](const std::uint8_t*, std::size_t n) {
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
  EXPECT_EQ(result.body_bytes, 10000u);
}

TEST_F(fetch_test, ClientNamesWhyARequestFailed) {
  server().serve_cut_short("why-cut", "abc", 100);
  server().serve_redirect("why-redirect", "http://127.0.0.1:" + std::to_string(server().port()) + "/x");
  server().serve("why-large", std::string(101, 'l'));
  server().serve_chunked("why-large-chunked", std::string(101, 'l'));
  server().serve("why-refused", "abc");
  struct row {
    const char* path;
    http_error expected;
  };
  const row rows[] = {
      {"why-cut", http_error::cut_short},
      {"why-redirect", http_error::redirect_refused},
      {"why-large", http_error::too_large},
      {"why-large-chunked", http_error::too_large},
      {"why-refused", http_error::refused_by_sink},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    http_request request;
    request.url = server().url(r.path);
    request.max_body_bytes = 100;
    request.on_body = [&](const std::uint8_t*, std::size_t) { return std::string(r.path) != "why-refused"; };
    EXPECT_EQ(current_http_client().get(request).error, r.expected);
  }
}

}  // namespace
}  // namespace zr::testing_http
