/*
 * Reads a request body asynchronously, up to 256 KiB per read, and appends each chunk until a
 * zero-size read ends the stream; then it calls done once with the bytes and the count. A read
 * error gives nullopt with the count gathered so far. Going over the limit gives nullopt with a
 * count that includes the chunk that crossed it.
 */
#include "shell/guards.h"

#include <memory>

namespace kelvado::shell {

namespace {
struct BodyRead {
  GInputStream* stream;
  std::size_t limit;
  Bytes bytes;
  std::function<void(std::optional<Bytes>, std::size_t)> done;
  ~BodyRead() { g_object_unref(stream); }
};

void next(BodyRead* r) {
  g_input_stream_read_bytes_async(
      r->stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer d) {
        // Taking ownership back here frees BodyRead, and with it the stream reference, on every
        // return; only the continuing path releases it to the next read.
        std::unique_ptr<BodyRead> r(static_cast<BodyRead*>(d));
        GError* err = nullptr;
        GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, &err);
        if (!chunk) {
          g_clear_error(&err);
          return r->done(std::nullopt, r->bytes.size());
        }
        gsize size = 0;
        auto* data = static_cast<const unsigned char*>(g_bytes_get_data(chunk, &size));
        if (size == 0) {
          g_bytes_unref(chunk);
          auto done = std::move(r->done);
          const std::size_t read = r->bytes.size();
          return done(std::move(r->bytes), read);
        }
        // Stop reading as soon as the body passes its limit, before it fills the memory.
        if (r->bytes.size() + size > r->limit) {
          g_bytes_unref(chunk);
          return r->done(std::nullopt, r->bytes.size() + size);
        }
        r->bytes.insert(r->bytes.end(), data, data + size);
        g_bytes_unref(chunk);
        next(r.release());
      },
      r);
}
}  // namespace

// Example: with a limit of 300 KiB and two full reads, the first 262144 bytes fit, the second read
// makes 524288, so done gets nullopt and 524288.
void readRequestBody(GInputStream* body, std::size_t limit, std::function<void(std::optional<Bytes>, std::size_t)> done) {
  next(new BodyRead{G_INPUT_STREAM(g_object_ref(body)), limit, {}, std::move(done)});
}

}  // namespace kelvado::shell
