/*
 * Encodes a reply as compact JSON text; any exception from dump becomes a failed ReplyText that
 * carries its message.
 */
#include "bridge/reply_json.h"

namespace kelvado {

ReplyText replyJson(const nlohmann::json& reply) {
  try {
    return {true, reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  } catch (const std::exception& e) {
    return {false, std::string("could not encode the reply: ") + e.what()};
  }
}

}  // namespace kelvado
