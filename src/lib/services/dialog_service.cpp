/*
 * Serves the five dialog commands through the shell's DialogHost. Message, confirm and ask take
 * one text argument. Open and save read an optional options object and take each field only when
 * it has the expected JSON type. Every path the user picks is admitted to the file scope before it
 * is returned, and a cancelled or empty pick answers null.
 */
#include "services/dialog_service.h"

namespace kelvado {

namespace {
constexpr std::string_view kCommands[] = {"dialogOpen", "dialogSave", "dialogMessage", "dialogConfirm", "dialogAsk"};

using Filters = std::vector<std::pair<std::string, std::vector<std::string>>>;
Filters filtersOf(const nlohmann::json& o) {
  Filters out;
  if (!o.contains("filters") || !o["filters"].is_array()) return out;
  for (auto& f : o["filters"]) {
    if (!f.is_object()) continue;
    std::vector<std::string> ext;
    if (f.contains("extensions") && f["extensions"].is_array())
      for (auto& e : f["extensions"])
        if (e.is_string()) ext.push_back(e.get<std::string>());
    out.emplace_back(f.value("name", std::string()), std::move(ext));
  }
  return out;
}
std::string text(const nlohmann::json& o, const char* key) {
  return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}
bool flag(const nlohmann::json& o, const char* key) { return o.contains(key) && o[key].is_boolean() && o[key].get<bool>(); }
// The page's alert and confirm convert the message to text first; anything else is refused
// rather than printed (a deeply nested value would exhaust the stack).
std::string messageText(const Command& c) { return stringArg(c, "message"); }
}  // namespace

std::span<const std::string_view> DialogService::commands() const { return kCommands; }

bool DialogService::waits(std::string_view command) const { return command != "dialogMessage"; }

Reply DialogService::run(const Command& c, CallContext&) {
  using nlohmann::json;
  // host_ is set only by init, so a service not yet initialised, or a platform without dialogs,
  // refuses every command here.
  if (!host_) throw CommandError("dialogs are not available");
  if (c.name == "dialogMessage") {
    host_->message(messageText(c));
    return json(nullptr);
  }
  if (c.name == "dialogConfirm") return json(host_->confirm(messageText(c)));
  if (c.name == "dialogAsk") return json(host_->ask(messageText(c)));
  // Options that are absent or not an object become an empty object, so every flag reads false and
  // every text is empty.
  json o = c.args.is_object() && c.args.contains("options") && c.args["options"].is_object() ? c.args["options"] : json::object();
  if (c.name == "dialogOpen") {
    OpenDialogRequest r;
    r.directory = flag(o, "directory");
    r.multiple = flag(o, "multiple");
    r.recursive = flag(o, "recursive");
    r.canCreateDirectories = flag(o, "canCreateDirectories");
    r.title = text(o, "title");
    r.defaultPath = text(o, "defaultPath");
    r.filters = filtersOf(o);
    auto picked = host_->open(r);
    if (!picked || picked->empty()) return json(nullptr);
    for (auto& p : *picked) {
      // Folders are admitted with the recursive flag the page asked for; files are admitted one by
      // one.
      if (r.directory) scope_->admitFolder(p, r.recursive);
      else scope_->admitFile(p);
    }
    // With multiple set, the whole list is returned; otherwise only the first pick is returned,
    // though every pick was admitted above.
    if (r.multiple) return json(*picked);
    return json(picked->front());
  }
  if (c.name == "dialogSave") {
    SaveDialogRequest r;
    r.title = text(o, "title");
    r.defaultPath = text(o, "defaultPath");
    r.filters = filtersOf(o);
    // Before init, dirs_ may be empty; the current user's folders then decide where the save
    // dialog starts.
    SaveStart start = saveStart(r.defaultPath, dirs_ ? *dirs_ : currentUserDirs());
    r.startFolder = std::move(start.folder);
    r.startName = std::move(start.name);
    auto picked = host_->save(r);
    if (!picked || picked->empty()) return json(nullptr);
    scope_->admitFile(*picked);
    return json(*picked);
  }
  // A name outside the five commands reaches this point and is refused.
  throw CommandError("command " + c.name + " not found");
}

}  // namespace kelvado
