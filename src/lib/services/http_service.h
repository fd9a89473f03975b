#pragma once
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "authority/url_scope.h"
#include "bridge/service.h"

namespace kelvado {

// How long the client waits, and how much it keeps, for a page that stops asking.
struct HttpLimits {
  long connectTimeoutMs = 30'000;  // when the page gives none
  long lowSpeedSeconds = 30;       // slower than one byte a second for this long: the transfer fails
  std::chrono::milliseconds total{600'000};  // the whole transfer, every redirect hop included
  // An opened request never sent, or a head whose body is never read, is released after this.
  std::chrono::milliseconds unreadGrace{30'000};
  size_t maxOpen = 32;  // open requests at a time
  // Body bytes the host may hold or have sent to the page beyond what the page's reader has
  // taken (`httpReadBody` with `taken`); past it the transfer pauses and the server waits.
  size_t aheadOfPage = 4 << 20;
};

// The host's HTTP client (libcurl). Every address, and every redirect hop, must be inside the
// allow list; the page's TLS and proxy overrides are ignored.
class HttpClientService : public Service {
 public:
  HttpClientService();
  explicit HttpClientService(UrlScope scope, HttpLimits limits = {});
  void init(Platform& p) override;
  ~HttpClientService() override;
  std::string_view name() const override { return "http"; }
  std::span<const std::string_view> commands() const override;
  Reply run(const Command&, CallContext&) override;
  bool waits(std::string_view command) const override { return command == "httpSend" || command == "httpReadBody"; }
  size_t openTransfers() const;

  struct Transfer;
  struct Registry;

 private:
  std::shared_ptr<Transfer> find(const Command& c);
  std::shared_ptr<const UrlScope> scope_;
  HttpLimits limits_;
  std::shared_ptr<Registry> registry_;
};

// The refusal of a second `httpReadBody` for a body that is already being read: the first reader
// gets the whole body.
inline constexpr std::string_view kBodyBeingRead = "body already being read";

// Request ids are random below 2^53 (exact as a JavaScript number), so a script cannot learn the
// id of another's request from one of its own.
inline constexpr std::uint64_t kRequestIdLimit = 1ull << 53;

}  // namespace kelvado
