#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "authority/file_scope.h"
#include "bridge/service.h"

namespace kelvado {

// Replaces a file's whole content so that a crash leaves the old or the new content, never a
// torn file: temporary file in the same folder, fsync, rename, all relative to the walked
// folder's descriptor. A symlinked target is replaced where the link leads (the link stays a
// link); an existing file the user could not open for writing is refused, and its mode and,
// where the system allows it, its owner are kept.
// A write into a folder first removes the temporary files that interrupted writes left there
// (see isTemporaryName).
struct AtomicWriteHooks {  // test seams: throwing in either interrupts the write
  std::function<void()> beforeLink;    // the new content is on disk in a file without a name
  std::function<void()> beforeRename;  // the new content has its temporary name
};
// `unchangedSha256`, when given (64 hex digits), is the SHA-256 of the content the caller read:
// the file is replaced only while it still holds that content, checked just before the new
// content takes its name, so an edit saved since the read is kept and the write refused.
void atomicReplace(const WalkedPath& target, std::span<const unsigned char> bytes, const AtomicWriteHooks* hooks = nullptr,
                   std::string_view unchangedSha256 = {});
// The same for a path outside any scope (the benchmark's direct writes, tests): walked first.
void atomicReplace(const std::string& path, std::span<const unsigned char> bytes, const AtomicWriteHooks* hooks = nullptr,
                   std::string_view unchangedSha256 = {});

// The refusal of a conditional write whose file no longer holds what the caller read.
inline constexpr std::string_view kFileChanged = "the file changed since it was read: ";

// The largest file a read gives whole; the page holds the bytes in memory.
inline constexpr std::uint64_t kMaxReadBytes = 512ull << 20;
std::string notARegularFile(std::string_view path);
std::string fileTooLarge(std::string_view path);

// A write's temporary file, which listings leave out and writes refuse to name (see
// temporaryNameRefused); such a file that no running write holds is what an interrupted one left.
bool isTemporaryName(std::string_view name);
std::string temporaryNameRefused(std::string_view path);

// "<system text> (os error N)"
std::string systemError(int err);

// A path the system would refuse as too long: PATH_MAX bytes or more, or a name of more than
// NAME_MAX bytes.
bool nameTooLong(std::string_view path);

class FileSystemService : public Service {
 public:
  FileSystemService() = default;
  explicit FileSystemService(std::shared_ptr<FileScope> scope) : scope_(std::move(scope)) {}
  void init(Platform& p) override {
    if (!scope_) scope_ = p.scope;
  }
  std::string_view name() const override { return "fs"; }
  std::span<const std::string_view> commands() const override;
  Reply run(const Command&, CallContext&) override;

 private:
  WalkedPath admitted(const std::string& raw) const;
  std::shared_ptr<FileScope> scope_;
};

std::string uriDecode(std::string_view s);  // the `path` header as the page encoded it

}  // namespace kelvado
