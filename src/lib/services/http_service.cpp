#include "services/http_service.h"

#include <curl/curl.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

#include "manifest/manifest_data.h"

namespace kelvado {

namespace {
constexpr std::string_view kCommands[] = {"httpOpen", "httpSend", "httpReadBody", "httpCancel"};
constexpr size_t kMaxMessage = 256 << 10;  // bytes per channel message

std::string_view reasonPhrase(long status) {
  switch (status) {
    case 200: return "OK"; case 201: return "Created"; case 202: return "Accepted"; case 204: return "No Content";
    case 206: return "Partial Content"; case 301: return "Moved Permanently"; case 302: return "Found";
    case 303: return "See Other"; case 304: return "Not Modified"; case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect"; case 400: return "Bad Request"; case 401: return "Unauthorized";
    case 403: return "Forbidden"; case 404: return "Not Found"; case 405: return "Method Not Allowed";
    case 408: return "Request Timeout"; case 409: return "Conflict"; case 410: return "Gone";
    case 413: return "Payload Too Large"; case 415: return "Unsupported Media Type"; case 429: return "Too Many Requests";
    case 500: return "Internal Server Error"; case 501: return "Not Implemented"; case 502: return "Bad Gateway";
    case 503: return "Service Unavailable"; case 504: return "Gateway Timeout";
    default: return "";
  }
}

struct CurlEasy {
  CURL* h = curl_easy_init();
  ~CurlEasy() { curl_easy_cleanup(h); }
};
struct CurlList {
  curl_slist* l = nullptr;
  ~CurlList() { curl_slist_free_all(l); }
};
struct CurlMulti {
  CURLM* m = curl_multi_init();
  ~CurlMulti() { curl_multi_cleanup(m); }
};
}  // namespace

struct HttpClientService::Registry {
  std::mutex m;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers;
  void release(std::uint64_t id) {
    std::lock_guard l(m);
    transfers.erase(id);
  }
  // Called with `m` held: an id no open request has, from 1 to kRequestIdLimit - 1.
  std::uint64_t freshId() const {
    for (;;) {
      std::uint64_t raw = 0;
      if (::getrandom(&raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) continue;
      const std::uint64_t id = raw & (kRequestIdLimit - 1);
      if (id != 0 && !transfers.count(id)) return id;
    }
  }
};

struct HttpClientService::Transfer {
  // Request, as the page opened it.
  std::string method;
  ParsedUrl url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<Bytes> data;
  long maxRedirections = 10;
  long connectTimeoutMs = 0;

  std::mutex m;
  std::condition_variable cv;
  bool started = false, headReady = false, done = false, reading = false;
  std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
  std::chrono::milliseconds grace{0};
  std::atomic<bool> cancelled{false};
  std::string error;
  long status = 0;
  std::string statusText, finalUrl;
  std::vector<std::pair<std::string, std::string>> responseHeaders;
  std::deque<Bytes> queue;
  size_t queued = 0;
  // Flow control towards the page: what the host holds (`queued`) plus what it has sent that the
  // page's reader has not taken stays within `ahead`; beyond that the transfer is paused.
  size_t ahead = 0;
  size_t sent = 0, taken = 0;
  bool paused = false;
  std::chrono::steady_clock::time_point pausedSince;
  CURLM* multi = nullptr;  // set while a hop runs, so another thread can wake its poll

  size_t unread() const { return queued + (sent - taken); }
  // Called with `m` held: tells the reader, and the transfer's own thread when it waits for the
  // page or must stop, that something moved.
  void wake() {
    cv.notify_all();
    if (multi && (paused || cancelled)) curl_multi_wakeup(multi);
  }
  void cancel() {
    std::lock_guard l(m);
    cancelled = true;
    wake();
  }

  // Per hop.
  bool redirectHop = false;
  std::string location;
  long hopStatus = 0;
  std::string hopReason;
  std::vector<std::pair<std::string, std::string>> hopHeaders;

  void perform(const UrlScope& scope, const HttpLimits& limits);
  CURLcode drive(CURL* h, CURLM* multi);
  void finish(std::string err) {
    std::lock_guard l(m);
    if (error.empty()) error = std::move(err);
    done = true;
    cv.notify_all();
  }
};

namespace {
// The host starts the web view's processes while transfers run, and those show remote pages:
// a connection opened close-on-exec stays the host's own.
curl_socket_t openOwnSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t onHeader(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<HttpClientService::Transfer*>(user);
  std::string line(buf, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    t->hopHeaders.clear();
    auto sp = line.find(' ');
    t->hopStatus = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
    auto sp2 = sp == std::string::npos ? std::string::npos : line.find(' ', sp + 1);
    t->hopReason = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
    return size * n;
  }
  if (!line.empty()) {
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
      t->hopHeaders.emplace_back(line.substr(0, colon), value);
    }
    return size * n;
  }
  // End of one response's head. Interim answers (100 Continue) are skipped.
  if (t->hopStatus >= 100 && t->hopStatus < 200 && t->hopStatus != 101) return size * n;
  std::string location;
  for (auto& [k, v] : t->hopHeaders)
    if (strcasecmp(k.c_str(), "location") == 0) location = v;
  bool redirect = (t->hopStatus == 301 || t->hopStatus == 302 || t->hopStatus == 303 || t->hopStatus == 307 ||
                   t->hopStatus == 308) && !location.empty() && t->maxRedirections > 0;
  if (redirect) {
    t->redirectHop = true;
    t->location = location;
    return size * n;
  }
  std::lock_guard l(t->m);
  t->status = t->hopStatus;
  t->statusText = t->hopReason.empty() ? std::string(reasonPhrase(t->hopStatus)) : t->hopReason;
  t->responseHeaders = t->hopHeaders;
  t->finalUrl = t->url.normalized;
  t->headReady = true;
  t->cv.notify_all();
  return size * n;
}

size_t onBody(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<HttpClientService::Transfer*>(user);
  size_t len = size * n;
  if (t->redirectHop) return len;
  std::lock_guard l(t->m);
  if (t->cancelled) return 0;
  // The page has not taken what it was given: stop reading the socket, so the server waits
  // rather than the body piling up in the host and the web process. libcurl hands this chunk
  // over again once the transfer is resumed (drive).
  if (t->unread() >= t->ahead) {
    if (!t->paused) t->pausedSince = std::chrono::steady_clock::now();
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->queue.emplace_back(buf, buf + len);
  t->queued += len;
  t->cv.notify_all();
  return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<HttpClientService::Transfer*>(user)->cancelled ? 1 : 0;
}
}  // namespace

// Runs one hop on a multi handle of its own, so that a paused transfer still keeps its time-outs
// and wakes at once when the page's reader takes what it was sent.
CURLcode HttpClientService::Transfer::drive(CURL* h, CURLM* mh) {
  for (;;) {
    bool resume = false;
    int waitMs = 1000;
    {
      std::lock_guard l(m);
      if (cancelled) return CURLE_ABORTED_BY_CALLBACK;
      if (paused && unread() < ahead) {
        paused = false;
        resume = true;
      } else if (paused && !reading) {
        // A page that never reads the body must not hold this thread and the connection for the run.
        const auto idle = std::chrono::steady_clock::now() - pausedSince;
        if (idle >= grace) {
          cancelled = true;
          return CURLE_ABORTED_BY_CALLBACK;
        }
        waitMs = static_cast<int>(std::min<long long>(
            waitMs, std::chrono::duration_cast<std::chrono::milliseconds>(grace - idle).count() + 1));
      }
    }
    // Outside the lock: resuming hands the held chunk to onBody at once.
    if (resume) curl_easy_pause(h, CURLPAUSE_CONT);
    int running = 0;
    if (curl_multi_perform(mh, &running) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    if (running == 0) break;
    curl_multi_poll(mh, nullptr, 0, waitMs, nullptr);
  }
  CURLcode rc = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(mh, &left))
    if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
  return rc;
}

void HttpClientService::Transfer::perform(const UrlScope& scope, const HttpLimits& limits) {
  // One deadline for the whole transfer: a limit set afresh on each hop would let a chain of
  // redirects run for the limit times the number of hops.
  const auto deadline = std::chrono::steady_clock::now() + limits.total;
  for (long hops = 0;; ++hops) {
    CurlEasy easy;
    CurlList list;
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* h = easy.h;
    redirectHop = false;
    location.clear();
    curl_easy_setopt(h, CURLOPT_URL, url.normalized.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked against the scope here
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openOwnSocket);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs > 0 ? connectTimeoutMs : limits.connectTimeoutMs);
    // A server that stops sending must not hold the request, its thread and the page's call.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // libcurl reads 0 as no limit: a spent deadline still times the hop out at once.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
    if (method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (data) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data->size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(data->data()));
      if (method == "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    }
    bool hasExpect = false;
    for (auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), "expect") == 0) hasExpect = true;
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      list.l = curl_slist_append(list.l, line.c_str());
    }
    if (!hasExpect) list.l = curl_slist_append(list.l, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.l);

    CurlMulti multi;
    curl_multi_add_handle(multi.m, h);
    {
      std::lock_guard l(m);
      this->multi = multi.m;
    }
    CURLcode rc = drive(h, multi.m);
    {
      std::lock_guard l(m);
      this->multi = nullptr;
      paused = false;
    }
    curl_multi_remove_handle(multi.m, h);
    if (cancelled) return finish("request cancelled");
    if (rc != CURLE_OK && !(redirectHop && rc == CURLE_WRITE_ERROR)) {
      return finish(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    }
    if (!redirectHop) return finish("");
    if (hops + 1 > maxRedirections) return finish("too many redirects");
    auto next = resolveRedirect(url.normalized, location);
    if (!next || !scope.allows(*next)) return finish(urlNotAllowed(next ? next->normalized : location));
    if (hopStatus == 303 || ((hopStatus == 301 || hopStatus == 302) && method == "POST")) {
      if (method != "HEAD") method = "GET";
      data.reset();
    }
    url = *next;
  }
}

HttpClientService::HttpClientService() : registry_(std::make_shared<Registry>()) { curl_global_init(CURL_GLOBAL_DEFAULT); }
HttpClientService::HttpClientService(UrlScope scope, HttpLimits limits)
    : scope_(std::make_shared<const UrlScope>(std::move(scope))), limits_(limits), registry_(std::make_shared<Registry>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}
void HttpClientService::init(Platform& p) {
  if (!scope_ && p.manifest) scope_ = std::make_shared<const UrlScope>(p.manifest->httpAllow);
}
HttpClientService::~HttpClientService() {
  std::lock_guard l(registry_->m);
  for (auto& [id, t] : registry_->transfers) t->cancel();
}

size_t HttpClientService::openTransfers() const {
  std::lock_guard l(registry_->m);
  return registry_->transfers.size();
}

std::span<const std::string_view> HttpClientService::commands() const { return kCommands; }

std::shared_ptr<HttpClientService::Transfer> HttpClientService::find(const Command& c) {
  const auto& v = requireArg(c, "rid");
  if (!v.is_number_unsigned() && !v.is_number_integer()) throw CommandError("invalid args for command " + c.name + ": rid");
  std::lock_guard l(registry_->m);
  auto it = registry_->transfers.find(v.get<std::uint64_t>());
  if (it == registry_->transfers.end()) throw CommandError("invalid request id");
  return it->second;
}

Reply HttpClientService::run(const Command& c, CallContext& ctx) {
  using nlohmann::json;
  if (c.name == "httpOpen") {
    const json& cfg = requireArg(c, "clientConfig");
    if (!cfg.is_object()) throw CommandError("invalid args for command httpOpen: clientConfig");
    auto t = std::make_shared<Transfer>();
    const std::string rawUrl = cfg.value("url", std::string());
    auto parsed = parseHttpUrl(rawUrl);
    if (!parsed || !scope_ || !scope_->allows(*parsed)) throw CommandError(urlNotAllowed(rawUrl));
    t->url = *parsed;
    t->method = cfg.value("method", std::string("GET"));
    for (auto& ch : t->method)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (t->method.empty() || t->method.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ-") != std::string::npos)
      throw CommandError("invalid method");
    if (cfg.contains("headers")) {
      auto addHeader = [&](const std::string& k, const std::string& v) {
        // A header name or value with CR/LF would splice extra header lines into the request.
        if (k.empty() || k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
          throw CommandError("invalid header " + k);
        t->headers.emplace_back(k, v);
      };
      const json& hs = cfg["headers"];
      if (hs.is_array()) {
        for (auto& p : hs)
          if (p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string())
            addHeader(p[0].get<std::string>(), p[1].get<std::string>());
      } else if (hs.is_object()) {
        for (auto& [k, v] : hs.items())
          if (v.is_string()) addHeader(k, v.get<std::string>());
      }
    }
    if (cfg.contains("data") && cfg["data"].is_array()) {
      Bytes body;
      body.reserve(cfg["data"].size());
      for (auto& b : cfg["data"]) {
        // A value that is not a byte would be cut to one silently and send other bytes than meant.
        if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
          throw CommandError("invalid args for command httpOpen: data must hold byte values 0 to 255");
        body.push_back(static_cast<unsigned char>(b.get<int>()));
      }
      t->data = std::move(body);
    }
    if (cfg.contains("maxRedirections") && cfg["maxRedirections"].is_number_integer())
      t->maxRedirections = std::max<long>(0, cfg["maxRedirections"].get<long>());
    if (cfg.contains("connectTimeout") && cfg["connectTimeout"].is_number())
      t->connectTimeoutMs = static_cast<long>(cfg["connectTimeout"].get<double>());
    // `proxy` and `danger` (TLS checks off) are ignored: the page must not weaken the transport.
    t->grace = limits_.unreadGrace;
    t->ahead = std::max<size_t>(1, limits_.aheadOfPage);
    std::lock_guard l(registry_->m);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = registry_->transfers.begin(); it != registry_->transfers.end();) {
      std::lock_guard tl(it->second->m);
      if (!it->second->started && now - it->second->opened > limits_.unreadGrace) it = registry_->transfers.erase(it);
      else ++it;
    }
    if (registry_->transfers.size() >= limits_.maxOpen) throw CommandError("too many open requests");
    const std::uint64_t id = registry_->freshId();
    registry_->transfers[id] = std::move(t);
    return json(id);
  }
  auto t = find(c);
  std::uint64_t rid = requireArg(c, "rid").get<std::uint64_t>();
  if (c.name == "httpCancel") {
    t->cancel();
    registry_->release(rid);
    return json(nullptr);
  }
  if (c.name == "httpSend") {
    {
      std::lock_guard l(t->m);
      if (t->started) throw CommandError("request already sent");
      t->started = true;
    }
    std::thread([t, rid, scope = scope_, limits = limits_, registry = std::weak_ptr<Registry>(registry_)] {
      pthread_setname_np(pthread_self(), "kelvado-http");
      t->perform(*scope, limits);
      // A body that nobody comes to read is dropped after the grace period.
      std::unique_lock l(t->m);
      if (!t->cv.wait_for(l, limits.unreadGrace, [&] { return t->reading || t->cancelled; }) || !t->reading) {
        l.unlock();
        if (auto r = registry.lock()) r->release(rid);
      }
    }).detach();
    std::unique_lock l(t->m);
    t->cv.wait(l, [&] { return t->headReady || t->done; });
    if (!t->headReady) {
      std::string err = t->error;
      l.unlock();
      registry_->release(rid);
      throw CommandError(err);
    }
    json headers = json::array();
    for (auto& [k, v] : t->responseHeaders) headers.push_back(json::array({k, v}));
    json head{{"status", t->status}, {"statusText", t->statusText}, {"url", t->finalUrl}, {"headers", headers}, {"rid", rid}};
    // No body can follow these answers, and the page asks for none: release the request now.
    const long st = t->status;
    if (st == 101 || st == 103 || st == 204 || st == 205 || st == 304 || t->method == "HEAD") {
      t->cancelled = true;
      t->wake();
      l.unlock();
      registry_->release(rid);
    }
    return head;
  }
  if (c.name == "httpReadBody" && c.args.contains("taken")) {
    // The page's reader has taken this many bytes of the body in all: the host may send more.
    const json& v = c.args["taken"];
    if (!v.is_number_unsigned()) throw CommandError("invalid args for command httpReadBody: taken");
    std::lock_guard l(t->m);
    t->taken = std::max(t->taken, std::min<size_t>(v.get<std::uint64_t>(), t->sent));
    t->wake();
    return json(nullptr);
  }
  if (c.name == "httpReadBody") {
    std::uint64_t channel = channelArg(c, "onChunk");
    if (!ctx.channels) throw CommandError("no reply channel");
    {
      std::lock_guard l(t->m);
      if (!t->headReady) throw CommandError("request not sent");
      // One reader a body: a second one would take every other chunk, and both would end as
      // complete.
      if (t->reading) throw CommandError(std::string(kBodyBeingRead));
      t->reading = true;
      t->cv.notify_all();
    }
    // A new document in the window ends the stream: nobody is left to read it.
    auto stop = std::make_shared<std::function<void()>>([w = std::weak_ptr<Transfer>(t)] {
      if (auto t = w.lock()) t->cancel();
    });
    ctx.channels->whenClosed(stop);
    std::uint64_t index = 0;
    for (;;) {
      Bytes msg;
      bool finished = false;
      std::string err;
      {
        std::unique_lock l(t->m);
        // Nothing goes to the page beyond the window ahead of what its reader has taken.
        t->cv.wait(l, [&] { return t->cancelled || (t->queue.empty() ? t->done : t->sent - t->taken < t->ahead); });
        const size_t room = t->cancelled ? 0 : std::min(kMaxMessage, t->ahead - (t->sent - t->taken));
        while (!t->queue.empty() && msg.size() < room) {
          auto& front = t->queue.front();
          const size_t n = std::min(front.size(), room - msg.size());
          msg.insert(msg.end(), front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
          t->queued -= n;
          if (n == front.size()) t->queue.pop_front();
          else front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        }
        t->sent += msg.size();
        t->wake();
        if (msg.empty()) {
          finished = true;
          err = t->cancelled ? "request cancelled" : t->error;
        }
      }
      if (!msg.empty()) {
        msg.push_back(0);
        ctx.channels->push(channel, index++, std::move(msg));
        continue;
      }
      if (finished) {
        registry_->release(rid);
        if (!err.empty()) throw CommandError(err);
        ctx.channels->push(channel, index++, Bytes{1});
        ctx.channels->end(channel, index);
        return json(nullptr);
      }
    }
  }
  throw CommandError("command " + c.name + " not found");
}

}  // namespace kelvado
