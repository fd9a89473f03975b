#include "services/storage_room_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "authority/file_scope.h"
#include "authority/unique_fd.h"
#include "manifest/manifest_data.h"
#include "services/fs_service.h"

namespace kelvado {

namespace {
constexpr std::string_view kCommands[] = {"storageDiskRoom"};

// More than any library the storage can hold many times over; a larger figure is a mistake.
constexpr std::uint64_t kMaxProbe = 1ull << 32;

// The folder itself once WebKit has made it; until then the nearest parent that exists, which
// lies on the same volume unless something is mounted in between.
std::string existingFolder(std::string folder) {
  struct stat st{};
  while (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
    auto slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    folder.resize(slash);
  }
  return folder;
}

StorageRoom refused(std::uint64_t free, int err) { return {free, false, systemError(err)}; }
}  // namespace

std::string localStorageFolder(std::string_view identifier) { return webViewFoldersFor(identifier).data + "/localstorage"; }

StorageRoom storageRoom(const std::string& wanted, std::uint64_t bytes) {
  const std::string folder = existingFolder(wanted);
  struct statvfs vfs{};
  if (::statvfs(folder.c_str(), &vfs) != 0) throw CommandError(systemError(errno));
  const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;

  // Never reserved when the volume's own figure says no: a failing reservation may take long.
  if (bytes > free) return refused(free, ENOSPC);
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!fd) {
    // A file system without unnamed files: the volume's figure is all there is to go by.
    if (errno == EOPNOTSUPP || errno == EISDIR) return {free, true, {}};
    return refused(free, errno);
  }
  // Where reserving is not supported the volume's figure stands; writing that much instead
  // would cost more than the check is worth.
  if (bytes > 0 && ::fallocate(fd.get(), 0, 0, static_cast<off_t>(bytes)) != 0 && errno != EOPNOTSUPP) return refused(free, errno);
  static const char block[4096] = {};
  errno = 0;
  if (::pwrite(fd.get(), block, sizeof block, 0) != static_cast<ssize_t>(sizeof block)) return refused(free, errno ? errno : ENOSPC);
  if (::fdatasync(fd.get()) != 0) return refused(free, errno);
  return {free, true, {}};
}

void StorageRoomService::init(Platform& p) {
  if (folder_.empty() && p.manifest) folder_ = localStorageFolder(p.manifest->identifier);
}

std::span<const std::string_view> StorageRoomService::commands() const { return kCommands; }

Reply StorageRoomService::run(const Command& c, CallContext&) {
  using nlohmann::json;
  if (c.name != "storageDiskRoom") throw CommandError("command " + c.name + " not found");
  if (folder_.empty()) throw CommandError("the storage folder is not known");
  const auto& b = requireArg(c, "bytes");
  if (!b.is_number_integer() || (!b.is_number_unsigned() && b.get<std::int64_t>() < 0) || b.get<std::uint64_t>() > kMaxProbe)
    throw CommandError("invalid args for command storageDiskRoom: bytes must be a whole number from 0 to 4294967296");
  StorageRoom room = storageRoom(folder_, b.get<std::uint64_t>());
  json reply = {{"free", room.free}, {"fits", room.fits}};
  if (!room.fits) reply["reason"] = room.reason;
  return reply;
}

}  // namespace kelvado
