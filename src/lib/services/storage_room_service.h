// The room left for the web view's local storage. WebKit writes local storage to disk in its
// network process, after setItem has returned to the page, and a failed write there never
// reaches the page: so the page asks here whether what it saved can reach the disk.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/service.h"

namespace kelvado {

// Where WebKit keeps the window's local storage (an SQLite database in WAL mode): below the
// web view's data folder in the application's data folder.
std::string localStorageFolder(std::string_view identifier);

struct StorageRoom {
  std::uint64_t free = 0;  // bytes this user may still write on the volume
  bool fits = false;       // `bytes` more could be written there just now
  std::string reason;      // why not, in the system's words; empty when it fits
};

// The room on the volume that holds `folder` (or, before WebKit has made it, its nearest
// existing parent), and whether `bytes` more fit there: an unnamed file in that folder reserves
// them (so quotas and reserved blocks count) and a block of it is written and synced (so a
// read-only or failing disk answers too); it vanishes when closed, so nothing is ever left
// behind. Throws CommandError when the folder cannot be looked at at all.
StorageRoom storageRoom(const std::string& folder, std::uint64_t bytes);

class StorageRoomService : public Service {
 public:
  StorageRoomService() = default;
  explicit StorageRoomService(std::string folder) : folder_(std::move(folder)) {}
  void init(Platform& p) override;
  std::string_view name() const override { return "storage"; }
  std::span<const std::string_view> commands() const override;
  Reply run(const Command&, CallContext&) override;

 private:
  std::string folder_;
};

}  // namespace kelvado
