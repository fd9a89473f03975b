#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "authority/url_scope.h"
#include "bridge/service.h"

namespace kelvado {

// The host's HTTP client (libcurl). Every address, and every redirect hop, must be inside the
// allow list; the page's TLS and proxy overrides are ignored.
class HttpClientService : public Service {
 public:
  HttpClientService();
  explicit HttpClientService(UrlScope scope);
  void init(Platform& p) override;
  ~HttpClientService() override;
  std::string_view name() const override { return "http"; }
  std::span<const std::string_view> commands() const override;
  Reply run(const Command&, CallContext&) override;

  struct Transfer;

 private:
  std::shared_ptr<Transfer> find(const Command& c);
  std::optional<UrlScope> scope_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers_;
  std::atomic<std::uint64_t> nextId_{1};
};

}  // namespace kelvado
