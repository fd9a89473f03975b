// The HTTP client against a loopback server: chunked body, 204, redirects, cancel, flow control.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/close_hooks.h"
#include "services/http_service.h"
#include "test_support.h"

using namespace kelvado;
using nlohmann::json;
using kelvado::test::errorOf;
using namespace std::chrono_literals;

namespace {

// Serves canned HTTP answers on 127.0.0.1. Each accepted connection gets a detached thread that
// reads the request head and answers by path. The atomics let tests see when a handler stopped
// writing, either because a send failed or because its body was done.
class LoopbackServer {
 public:
  LoopbackServer() {
    // close-on-exec like the client's, so a test can tell the client's sockets from the server's
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address leaves port 0, so bind takes a free port, which getsockname reads back
    // into port_.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 16);
    // The accept loop only ends when accept4 fails, which the destructor causes by shutting down
    // and closing the listening socket.
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::thread([this, c] { serve(c); }).detach();
      }
    });
  }
  ~LoopbackServer() {
    // Shutting down before closing wakes the thread blocked in accept4, so the join below returns.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  // Set by the /slow, /big and /flood handlers once their send loop ends, whether a send failed or
  // the whole body went out.
  std::atomic<bool> slowClientGone{false}, bigClientGone{false}, floodClientGone{false};
  std::atomic<size_t> floodSent{0};  // body bytes the kernel took from the server
  // The flood's body: no block boundary lines up with the pattern, so a lost or doubled
  // chunk shows.
  static unsigned char floodByte(size_t i) { return static_cast<unsigned char>(i % 251); }

 private:
  // MSG_NOSIGNAL makes a write to a peer that has closed return an error instead of raising
  // SIGPIPE, which would end the test process.
  static void send(int c, std::string_view s) { (void)::send(c, s.data(), s.size(), MSG_NOSIGNAL); }
  void serve(int c) {
    std::string req;
    char buf[4096];
    // Reads until the blank line that ends the head. Any request body is ignored, and a peer that
    // closes early leaves only a partial head.
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    // The path is the second space-separated token of the request line: "GET /hop/3 HTTP/1.1"
    // gives "/hop/3".
    std::string path = req.substr(req.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    if (path == "/chunked") {
      send(c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
      // Three chunks 20 ms apart, so the client sees the body arrive in pieces. Each size is hex
      // per chunked encoding, e.g. the 5-byte "{\"a\":" is sent after "5\r\n".
      for (std::string part : {"{\"a\":", "[1,2,", "3]}"}) {
        char size[16];
        snprintf(size, sizeof size, "%zx\r\n", part.size());
        send(c, std::string(size) + part + "\r\n");
        std::this_thread::sleep_for(20ms);
      }
      // The zero-size chunk ends the chunked body.
      send(c, "0\r\n\r\n");
    } else if (path == "/204") {
      send(c, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    } else if (path == "/redirect-in") {
      // A relative Location resolves against the same origin, so this hop stays inside the
      // fixture's allow pattern.
      send(c, "HTTP/1.1 302 Found\r\nLocation: /chunked\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (path == "/redirect-out") {
      send(c, "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:" + std::to_string(port_) +
                  "/chunked\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (path.rfind("/hop/", 0) == 0) {
      // Each hop answers after 400 ms with a redirect to the next, down to /hop/0.
      const int left = std::stoi(path.substr(5));
      // A chain from /hop/n answers n+1 times, each after 400 ms: /hop/1 takes about 800 ms,
      // /hop/6 about 2800 ms.
      std::this_thread::sleep_for(400ms);
      if (left == 0) send(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
      else send(c, "HTTP/1.1 302 Found\r\nLocation: /hop/" + std::to_string(left - 1) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (path == "/hang") {
      // Keeps the connection open and silent for 4 s, longer than any timeout the tests wait on.
      std::this_thread::sleep_for(4s);  // answers nothing
    } else if (path == "/big") {
      // No Content-Length, so the body ends only when the server closes the connection.
      send(c, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
      // 160 blocks of 64 KiB is 10 MiB, above the default 4 MiB aheadOfPage. An unread body cannot
      // all be taken, and the test expects the client to drop the connection, failing a send.
      const std::string block(64 << 10, 'b');
      for (int i = 0; i < 160; ++i)
        if (::send(c, block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
      bigClientGone = true;
    } else if (path.rfind("/flood/", 0) == 0) {
      // A body of the given size, written as fast as the client takes it, through a small
      // send buffer so what the server got to write follows what the client read.
      const size_t total = std::stoul(path.substr(7));
      // A 64 KiB send buffer keeps the kernel from absorbing much of the body, so floodSent stays
      // close to what the client has read.
      int small = 64 << 10;
      setsockopt(c, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      send(c, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(total) +
                  "\r\nConnection: close\r\n\r\n");
      std::vector<unsigned char> block(64 << 10);
      // Writes 64 KiB blocks and retries partial sends. A failed send leaves off short of n, and
      // the break below then ends the body early.
      for (size_t at = 0; at < total;) {
        const size_t n = std::min(block.size(), total - at);
        // Each byte is the pattern at its absolute offset. Since 65536 mod 251 is 25, each block
        // starts at a different point of the pattern.
        for (size_t i = 0; i < n; ++i) block[i] = floodByte(at + i);
        size_t off = 0;
        while (off < n) {
          ssize_t w = ::send(c, block.data() + off, n - off, MSG_NOSIGNAL);
          if (w <= 0) break;
          off += static_cast<size_t>(w);
          floodSent += static_cast<size_t>(w);
        }
        if (off < n) break;
        at += n;
      }
      floodClientGone = true;
    } else if (path == "/slow") {
      send(c, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
      // 500 one-byte writes 10 ms apart, about 5 s of body, long enough for a test to stop it
      // mid-stream.
      for (int i = 0; i < 500; ++i) {
        if (::send(c, "x", 1, MSG_NOSIGNAL) < 0) break;
        std::this_thread::sleep_for(10ms);
      }
      slowClientGone = true;
    }
    close(c);
  }
  int fd_, port_;
  std::thread thread_;
};

// Collects what the service pushes to the page's channel. Each message is body bytes followed by
// one flag byte: 0 for a chunk, and a lone 1 ends the body, as the chunked test checks.
struct Recorder : ChannelSink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::uint64_t, Bytes>> messages;
  size_t payload = 0;  // body bytes pushed, flag bytes left out
  std::optional<std::uint64_t> endIndex;
  CloseHooks hooks;
  // Keeps the hooks the service registers for this sink. Tests call hooks.close() to play the page
  // going away.
  void whenClosed(const CloseHook& hook) override { hooks.add(hook); }
  void push(std::uint64_t ch, std::uint64_t index, Bytes msg) override {
    std::lock_guard l(m);
    EXPECT_EQ(ch, 7u);
    // The last byte of every message is its flag, so payload counts only body bytes.
    payload += msg.size() - 1;
    messages.emplace_back(index, std::move(msg));
    cv.notify_all();
  }
  size_t pushed() {
    std::lock_guard l(m);
    return payload;
  }
  void end(std::uint64_t, std::uint64_t index) override { endIndex = index; }
};

// Every test gets a fresh server, a service whose scope allows any path on the server's origin,
// and a call context whose sink is the recorder.
struct HttpFixture : ::testing::Test {
  LoopbackServer server;
  std::unique_ptr<HttpClientService> http;
  Recorder recorder;
  CallContext ctx{&recorder};
  std::string allow;
  void SetUp() override {
    allow = "http://127.0.0.1:" + std::to_string(server.port()) + "/*";
    std::string_view a[] = {allow};
    http = std::make_unique<HttpClientService>(UrlScope(a));
  }
  // std::get throws bad_variant_access if the reply does not hold json.
  json call(std::string name, json args) { return std::get<json>(http->run(Command{std::move(name), std::move(args)}, ctx)); }
  // Opens a GET with no headers and null data, and returns the request id httpOpen answers with.
  std::uint64_t open(const std::string& url) {
    return call("httpOpen", {{"clientConfig", {{"method", "GET"}, {"url", url}, {"headers", json::array()}, {"data", nullptr}}}})
        .get<std::uint64_t>();
  }
};

}  // namespace

TEST_F(HttpFixture, ChunkedBodyStreamsAsFlaggedMessagesEndingWithOne) {
  auto rid = open(server.url("/chunked"));
  // httpSend returns the head (status, text, final url, headers as name/value pairs) before any
  // body is read.
  auto head = call("httpSend", {{"rid", rid}});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server.url("/chunked"));
  bool typed = false;
  for (auto& h : head["headers"]) typed = typed || (h[0] == "Content-Type" && h[1] == "application/json");
  EXPECT_TRUE(typed);
  // httpReadBody blocks until the body is streamed, so the messages can be inspected afterwards
  // without locking. "__CHANNEL__:7" names channel 7, the only channel Recorder accepts.
  call("httpReadBody", {{"rid", head["rid"]}, {"onChunk", "__CHANNEL__:7"}});
  std::string body;
  ASSERT_GE(recorder.messages.size(), 2u);
  // Indexes run 0, 1, 2… with no gaps. Every message but the last ends in flag 0, and the last is
  // exactly {1}.
  for (size_t i = 0; i < recorder.messages.size(); ++i) {
    auto& [index, msg] = recorder.messages[i];
    EXPECT_EQ(index, i);
    ASSERT_FALSE(msg.empty());
    if (i + 1 == recorder.messages.size()) {
      EXPECT_EQ(msg, Bytes{1});
    } else {
      EXPECT_EQ(msg.back(), 0);
      body.append(msg.begin(), msg.end() - 1);
    }
  }
  EXPECT_EQ(body, "{\"a\":[1,2,3]}");
  // end reports the index after the last message, which equals the message count.
  EXPECT_EQ(recorder.endIndex, recorder.messages.size());
}

// This process's connections to `port` that a program it starts would inherit.
static int inheritableConnectionsTo(int port) {
  int n = 0;
  // Walks /proc/self/fd and keeps sockets whose peer port is the server's, which are the client's
  // connections. Sockets the server accepted have the client's port as their peer and do not
  // match.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    // The directory iterator's own fd and non-socket fds are skipped here.
    if (ec || target.string().rfind("socket:", 0) != 0) continue;
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) continue;
    int flags = fcntl(fd, F_GETFD);
    // Counted only if FD_CLOEXEC is clear, meaning an exec'd program would inherit it.
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ++n;
  }
  return n;
}

TEST_F(HttpFixture, AConnectionIsNotInheritedByProgramsTheHostStarts) {
  // The web view's processes are started by the host while transfers run; they show remote
  // pages and must not hold the host's connections.
  auto rid = open(server.url("/slow"));
  call("httpSend", {{"rid", rid}});
  // The read runs on its own thread because httpReadBody blocks until the body ends. The 100 ms
  // pause gives the transfer time to be connected when the fds are counted.
  auto reading = std::async(std::launch::async, [&] { return errorOf([&] { call("httpReadBody", {{"rid", rid}, {"onChunk", "__CHANNEL__:7"}}); }); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(inheritableConnectionsTo(server.port()), 0);
  // Cancelling ends the blocked read, so the future becomes ready.
  call("httpCancel", {{"rid", rid}});
  ASSERT_EQ(reading.wait_for(3s), std::future_status::ready);
}

TEST_F(HttpFixture, NoContentGivesAHead) {
  // A 204 still yields a full head from httpSend although no body follows.
  auto head = call("httpSend", {{"rid", open(server.url("/204"))}});
  EXPECT_EQ(head["status"], 204);
  EXPECT_EQ(head["statusText"], "No Content");
}

TEST_F(HttpFixture, RedirectHopsAreCheckedAgainstTheScope) {
  // The in-scope hop is followed, and the head's url is the final address, not the one opened.
  auto head = call("httpSend", {{"rid", open(server.url("/redirect-in"))}});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["url"], server.url("/chunked"));
  auto rid = open(server.url("/redirect-out"));
  // The refusal names the redirect target, not the address that was opened.
  EXPECT_EQ(errorOf([&] { call("httpSend", {{"rid", rid}}); }),
            "url not allowed on the configured scope: http://127.0.0.2:" + std::to_string(server.port()) + "/chunked");
}

TEST_F(HttpFixture, AddressOutsideTheScopeFailsAtOpen) {
  // Out-of-scope addresses are refused by httpOpen itself, before any connection.
  EXPECT_EQ(errorOf([&] { open("http://127.0.0.2:1/x"); }), "url not allowed on the configured scope: http://127.0.0.2:1/x");
  EXPECT_EQ(errorOf([&] { open("https://www.youtube.com/oembed"); }),
            "url not allowed on the configured scope: https://www.youtube.com/oembed");
}

TEST_F(HttpFixture, CancelStopsAStreamingBody) {
  auto rid = open(server.url("/slow"));
  auto head = call("httpSend", {{"rid", rid}});
  auto reading = std::async(std::launch::async, [&] { return errorOf([&] { call("httpReadBody", {{"rid", rid}, {"onChunk", "__CHANNEL__:7"}}); }); });
  std::this_thread::sleep_for(100ms);
  call("httpCancel", {{"rid", rid}});
  ASSERT_EQ(reading.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(reading.get(), "request cancelled");
  // Polls up to 2 s for the server to see its connection fail.
  for (int i = 0; i < 100 && !server.slowClientGone; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(server.slowClientGone);
  // After a cancel the id no longer names a request.
  EXPECT_EQ(errorOf([&] { call("httpSend", {{"rid", rid}}); }), "invalid request id");
}

TEST_F(HttpFixture, PageTransportOverridesAreIgnoredAndHeaderInjectionRefused) {
  // The proxy on port 1 and the certificate override are ignored: the request still reaches the
  // loopback server directly and gets its 204.
  auto rid = call("httpOpen", {{"clientConfig",
                                {{"method", "GET"},
                                 {"url", server.url("/204")},
                                 {"proxy", {{"all", "http://127.0.0.1:1"}}},
                                 {"danger", {{"acceptInvalidCerts", true}}}}}})
                 .get<std::uint64_t>();
  EXPECT_EQ(call("httpSend", {{"rid", rid}})["status"], 204);
  // A CR LF in a header value would start a second header line, so httpOpen refuses the header by
  // name.
  EXPECT_EQ(errorOf([&] {
              call("httpOpen", {{"clientConfig", {{"url", server.url("/204")}, {"headers", {{"X", "a\r\nHost: evil"}}}}}});
            }),
            "invalid header X");
}

namespace {
// data is null for no body, or an array of byte values.
json openConfig(const std::string& url, json data = nullptr) {
  return {{"clientConfig", {{"method", "GET"}, {"url", url}, {"headers", json::array()}, {"data", data}}}};
}
template <typename F>
bool eventually(F f, std::chrono::milliseconds within = 3s) {
  for (auto until = std::chrono::steady_clock::now() + within; std::chrono::steady_clock::now() < until;) {
    if (f()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return f();
}
}  // namespace

TEST_F(HttpFixture, RequestIdsAreRandomAndExactAsPageNumbers) {
  // Counted ids would tell a script the id of the page's next request.
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 16; ++i) {
    const json id = call("httpOpen", openConfig(server.url("/204")));
    ASSERT_TRUE(id.is_number_unsigned()) << id.dump();
    ids.push_back(id.get<std::uint64_t>());
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_GT(ids[i], 0u);
    EXPECT_LT(ids[i], kRequestIdLimit);  // below 2^53
    for (size_t j = 0; j < i; ++j) {
      const std::uint64_t apart = ids[i] > ids[j] ? ids[i] - ids[j] : ids[j] - ids[i];
      // For 16 random ids below 2^53, the 120 pairs have about a 2.8e-8 chance of any pair lying
      // within 2^20. Counted ids would lie 1 apart.
      EXPECT_GT(apart, std::uint64_t{1} << 20) << ids[i] << " beside " << ids[j];
    }
  }
  // the ids still name their requests
  EXPECT_EQ(call("httpSend", {{"rid", ids.back()}})["status"], 204);
}

TEST_F(HttpFixture, BodyValuesMustBeBytes) {
  for (const json& bad : {json::array({256}), json::array({-1}), json::array({1.5}), json::array({"a"}), json::array({true}),
                          json::array({nullptr}), json::array({json::array({1})})})
    EXPECT_EQ(errorOf([&] { call("httpOpen", openConfig(server.url("/204"), bad)); }),
              "invalid args for command httpOpen: data must hold byte values 0 to 255")
        << bad.dump();
  EXPECT_TRUE(call("httpOpen", openConfig(server.url("/204"), json::array({0, 255}))).is_number());
}

TEST_F(HttpFixture, RequestsThatNoBodyCanFollowOrNobodyReadsAreReleased) {
  std::string_view a[] = {allow};
  HttpLimits limits;
  // A 200 ms grace and a cap of 3 open requests make release and refusal quick to observe.
  limits.unreadGrace = 200ms;
  limits.maxOpen = 3;
  HttpClientService client(UrlScope(a), limits);
  auto run = [&](std::string name, json args) { return std::get<json>(client.run(Command{std::move(name), std::move(args)}, ctx)); };
  auto open = [&](const std::string& path) { return run("httpOpen", openConfig(server.url(path))).get<std::uint64_t>(); };

  run("httpSend", {{"rid", open("/204")}});
  // A 204 is released as soon as its head is returned.
  EXPECT_EQ(client.openTransfers(), 0u);  // no body can follow a 204

  run("httpSend", {{"rid", open("/chunked")}});  // a head whose body is never read
  // The chunked head's body is never read, so it is released once the 200 ms grace passes.
  // eventually allows up to 3 s.
  EXPECT_TRUE(eventually([&] { return client.openTransfers() == 0; }));

  run("httpSend", {{"rid", open("/big")}});  // more than the buffer, never read
  // /big sends 10 MiB and nobody reads it. Both the transfer and the server's connection have to
  // end.
  EXPECT_TRUE(eventually([&] { return client.openTransfers() == 0 && server.bigClientGone.load(); }));

  for (int i = 0; i < 3; ++i) open("/204");  // opened, never sent
  // Three unsent requests fill the cap of 3, so a fourth is refused.
  EXPECT_EQ(errorOf([&] { open("/204"); }), "too many open requests");
  // 300 ms exceeds the 200 ms grace, so the three unsent ones are released and the next open is
  // the only one counted.
  std::this_thread::sleep_for(300ms);
  open("/204");  // the unsent ones have been released
  EXPECT_EQ(client.openTransfers(), 1u);
}

TEST_F(HttpFixture, AServerThatStopsAnsweringTimesOut) {
  std::string_view a[] = {allow};
  HttpLimits limits;
  // /hang sends nothing, so the one-byte-a-second rule fails the send after about a second, well
  // within the 3.5 s wait.
  limits.lowSpeedSeconds = 1;
  HttpClientService client(UrlScope(a), limits);
  auto rid = std::get<json>(client.run(Command{"httpOpen", openConfig(server.url("/hang"))}, ctx));
  auto sent = std::async(std::launch::async, [&] { return errorOf([&] { client.run(Command{"httpSend", {{"rid", rid}}}, ctx); }); });
  ASSERT_EQ(sent.wait_for(3500ms), std::future_status::ready);
  EXPECT_NE(sent.get(), "");
  // Only the commands that can block on the network report that they wait.
  EXPECT_TRUE(client.waits("httpSend") && client.waits("httpReadBody") && !client.waits("httpOpen"));
}

TEST_F(HttpFixture, OneDeadlineCoversEveryRedirectHop) {
  std::string_view a[] = {allow};
  HttpLimits limits;
  limits.total = 2000ms;  // seven hops of 400 ms each pass it; no single hop does
  HttpClientService client(UrlScope(a), limits);
  auto send = [&](const std::string& path) {
    auto rid = std::get<json>(client.run(Command{"httpOpen", openConfig(server.url(path))}, ctx));
    return errorOf([&] { client.run(Command{"httpSend", {{"rid", rid}}}, ctx); });
  };
  // Two hops at 400 ms each come to 800 ms, under the 2000 ms total.
  EXPECT_EQ(send("/hop/1"), "");  // 800 ms in all
  // Seven hops come to about 2800 ms. Each hop is under the limit, but their sum is over it.
  EXPECT_NE(send("/hop/6"), "");
}

TEST_F(HttpFixture, AStreamStopsWhenItsPageIsGone) {
  auto rid = open(server.url("/slow"));
  call("httpSend", {{"rid", rid}});
  auto reading = std::async(std::launch::async, [&] { return errorOf([&] { call("httpReadBody", {{"rid", rid}, {"onChunk", "__CHANNEL__:7"}}); }); });
  std::this_thread::sleep_for(100ms);
  // Closing the sink's hooks plays the page going away. The read must fail as cancelled and the
  // transfer must be released.
  recorder.hooks.close();
  ASSERT_EQ(reading.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(reading.get(), "request cancelled");
  EXPECT_TRUE(eventually([&] { return server.slowClientGone.load(); }));
  EXPECT_EQ(http->openTransfers(), 0u);
}

namespace {
// A client with a small window ahead of the page, reading the flood on a thread of its own the
// way the page does: the test plays the page's reader and says what it has taken.
struct FlowFixture : HttpFixture {
  // 256 KiB, far below the 4 MiB default, so the pause shows on bodies of a few MiB.
  static constexpr size_t kWindow = 256 << 10;
  std::unique_ptr<HttpClientService> client;
  std::uint64_t rid = 0;
  std::future<std::string> reading;
  json run(std::string name, json args) { return std::get<json>(client->run(Command{std::move(name), std::move(args)}, ctx)); }
  // Forces the small window, opens /flood/<size>, takes the head, then starts the blocking read on
  // its own thread.
  void start(size_t bodySize, HttpLimits limits = {}) {
    std::string_view a[] = {allow};
    limits.aheadOfPage = kWindow;
    client = std::make_unique<HttpClientService>(UrlScope(a), limits);
    rid = run("httpOpen", openConfig(server.url("/flood/" + std::to_string(bodySize)))).get<std::uint64_t>();
    run("httpSend", {{"rid", rid}});
    reading = std::async(std::launch::async, [this] {
      return errorOf([&] { run("httpReadBody", {{"rid", rid}, {"onChunk", "__CHANNEL__:7"}}); });
    });
  }
  // The count is a running total of body bytes taken, not an increment.
  void take(size_t bytes) { run("httpReadBody", {{"rid", rid}, {"taken", bytes}}); }
  // Plays the page's reader to the end of the body: takes what arrives, never more than the
  // window ahead of what it took.
  void takeToTheEnd() {
    // acked is the running total already reported through take.
    size_t acked = 0;
    for (;;) {
      size_t now;
      {
        std::unique_lock l(recorder.m);
        // Wakes on new body bytes or the end, or after 50 ms so the read's state is rechecked.
        recorder.cv.wait_for(l, 50ms, [&] { return recorder.payload > acked || recorder.endIndex; });
        now = recorder.payload;
        if (recorder.endIndex) break;
      }
      // The host may never have pushed more than the window beyond the total reported taken.
      ASSERT_LE(now, acked + kWindow);
      // Reports everything received so far as taken, which reopens the full window.
      if (now > acked) take(acked = now);
      // The read may end right after the take above, but only once the body's end is pushed:
      // the next round then finds it.
      if (reading.wait_for(0s) == std::future_status::ready) {
        std::lock_guard l(recorder.m);
        ASSERT_TRUE(recorder.endIndex.has_value()) << "the read ended before the body did";
      }
    }
  }
  // Whether the pushed messages hold the flood's bytes from its start, each chunk once.
  bool pushedTheFlood() {
    // Compares every body byte, skipping each message's flag, with the pattern at a running
    // offset. A lost or doubled chunk shifts every later byte.
    std::lock_guard l(recorder.m);
    size_t at = 0;
    bool same = true;
    for (auto& [index, msg] : recorder.messages)
      for (size_t i = 0; i + 1 < msg.size(); ++i) same = same && msg[i] == LoopbackServer::floodByte(at++);
    return same;
  }
  // What has been pushed once the stream has begun and then stood still for a while.
  size_t settled() {
    // Waits for the first push, then returns once 300 ms pass with no growth: the stream is paused
    // or has ended.
    eventually([&] { return recorder.pushed() > 0; });
    size_t before = recorder.pushed();
    for (;;) {
      std::this_thread::sleep_for(300ms);
      size_t now = recorder.pushed();
      if (now == before) return now;
      before = now;
    }
  }
  void TearDown() override {
    // A read still blocked on a paused stream is cancelled, so the wait below, on a thread that
    // uses this fixture, can return.
    if (client && reading.valid() && reading.wait_for(0s) != std::future_status::ready) errorOf([&] { run("httpCancel", {{"rid", rid}}); });
    if (reading.valid()) reading.wait();
  }
};
}  // namespace

TEST_F(FlowFixture, TheHostSendsNoMoreThanTheWindowBeyondWhatThePageHasTaken) {
  constexpr size_t kBody = 64 << 20;
  start(kBody);
  // With nothing taken, exactly one window is pushed, then the transfer pauses.
  EXPECT_EQ(settled(), kWindow);
  // The server is held back too: what it got to write is the window and what the two
  // sockets buffer, far from the whole body.
  EXPECT_LT(server.floodSent.load(), size_t{16} << 20);
  // After taking K/2, the host may run K ahead: K/2 + K = 1.5K pushed.
  take(kWindow / 2);
  EXPECT_EQ(settled(), kWindow + kWindow / 2);
  // 2^40 is capped at the 1.5K sent, so the limit becomes 1.5K + K = 2.5K.
  take(1ull << 40);  // a claim beyond what was sent counts as all of it, no more
  EXPECT_EQ(settled(), 2 * kWindow + kWindow / 2);
  // K is below the 1.5K already reported, so the limit stays at 2.5K.
  take(kWindow);  // less than before changes nothing
  EXPECT_EQ(settled(), 2 * kWindow + kWindow / 2);
  // The read is still blocked, since the body is far from done.
  EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout);
}

TEST_F(FlowFixture, AStreamResumesAsThePageTakesItAndArrivesWhole) {
  constexpr size_t kBody = (8 << 20) + 12345;
  HttpLimits limits;
  // One second of no data would fail a slow transfer. The 1.5 s pause below checks that a paused
  // stream is not failed that way.
  limits.lowSpeedSeconds = 1;  // a paused transfer is not a slow server
  start(kBody, limits);
  EXPECT_EQ(settled(), kWindow);
  std::this_thread::sleep_for(1500ms);
  takeToTheEnd();
  EXPECT_EQ(reading.get(), "");
  // The whole body arrives, 8 MiB + 12345 bytes, in order, followed by the end flag.
  EXPECT_EQ(recorder.pushed(), kBody);
  EXPECT_TRUE(pushedTheFlood());
  std::lock_guard l(recorder.m);
  EXPECT_EQ(recorder.messages.back().second, Bytes{1});
}

TEST_F(FlowFixture, ASecondReaderOfABodyIsRefusedAndTheFirstGetsItWhole) {
  constexpr size_t kBody = (2 << 20) + 12345;
  start(kBody);
  EXPECT_EQ(settled(), kWindow);  // the first reader has begun
  // Another channel for the same body: the recorder takes pushes for channel 7 only.
  auto second = std::async(std::launch::async, [&] { return errorOf([&] { run("httpReadBody", {{"rid", rid}, {"onChunk", "__CHANNEL__:8"}}); }); });
  // If the second read blocks, cancelling ends both reads so the failure report can be printed.
  if (second.wait_for(3s) != std::future_status::ready) {
    run("httpCancel", {{"rid", rid}});  // both readers end
    FAIL() << "the second reader was taken on: " << second.get();
  }
  EXPECT_EQ(second.get(), kBodyBeingRead);
  takeToTheEnd();
  EXPECT_EQ(reading.get(), "");
  EXPECT_EQ(recorder.pushed(), kBody);
  EXPECT_TRUE(pushedTheFlood());
}

TEST_F(FlowFixture, AnAcknowledgementMustBeAByteCount) {
  start(1 << 20);
  // A negative number, a fraction, a string and null are all refused as taken.
  for (const json& bad : {json(-1), json(1.5), json("8"), json(nullptr)})
    EXPECT_EQ(errorOf([&] { run("httpReadBody", {{"rid", rid}, {"taken", bad}}); }), "invalid args for command httpReadBody: taken")
        << bad.dump();
}

// The parameter chooses how a stream paused at the window is stopped.
struct PausedStreamStop : FlowFixture, ::testing::WithParamInterface<const char*> {};

TEST_P(PausedStreamStop, EndsTheReadAndTheConnection) {
  // A 64 MiB body ensures the stream is still paused, far from its end, when it is stopped.
  start(64 << 20);
  EXPECT_EQ(settled(), kWindow);
  if (std::string_view(GetParam()) == "httpCancel") run("httpCancel", {{"rid", rid}});
  else recorder.hooks.close();
  ASSERT_EQ(reading.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(reading.get(), "request cancelled");
  // Either way the read fails as cancelled, the server sees its connection fail, and the transfer
  // is released.
  EXPECT_TRUE(eventually([&] { return server.floodClientGone.load(); }));
  EXPECT_TRUE(eventually([&] { return client->openTransfers() == 0; }));
}

// Runs the paused-stop test once by httpCancel and once by the page's hooks closing.
INSTANTIATE_TEST_SUITE_P(ByCancelOrPageGone, PausedStreamStop, ::testing::Values("httpCancel", "pageGone"));
