/*
 * Two DialogHost implementations: GtkDialogs shows GTK choosers and message boxes on the main
 * thread, and ScriptedDialogs answers from a file for test runs. GtkDialogs' open, save, confirm
 * and ask block the calling worker through onMain until the dialog's response fulfils its promise;
 * message only posts its box and returns. Each chooser and question sits in openChoosers_ or
 * openQuestions_ from show until response, so dismissOpen can answer each with cancel and release
 * the waiting worker.
 */
#include "shell/native_dialogs.h"

#include <fstream>
#include <future>
#include <mutex>

#include "shell/main_thread.h"

namespace kelvado::shell {

namespace {

// Each question is appended to file_ + ".log" and answered by the first line of file_, which is
// then consumed. An empty file or a line that is not JSON counts as cancel or no.
class ScriptedDialogs : public DialogHost {
 public:
  explicit ScriptedDialogs(std::string file) : file_(std::move(file)) {}
  std::optional<std::vector<std::string>> open(const OpenDialogRequest& r) override {
    auto a = next("open " + r.title);
    if (a.is_null()) return std::nullopt;
    // An array gives several paths; any other value gives exactly one path.
    if (a.is_array()) return a.get<std::vector<std::string>>();
    return std::vector<std::string>{pathOf(a)};
  }
  std::optional<std::string> save(const SaveDialogRequest& r) override {
    // The suggested name is logged too, so runs can check what the page proposed.
    auto a = next("save " + r.title + " as " + r.defaultPath);
    if (a.is_null()) return std::nullopt;
    return pathOf(a);
  }
  void message(const std::string& text) override { log("message " + text); }
  bool confirm(const std::string& text) override {
    auto a = next("confirm " + text);
    // Only a JSON true says yes. Any other answer, or none at all, is no.
    return a.is_boolean() && a.get<bool>();
  }
  bool ask(const std::string& text) override {
    auto a = next("ask " + text);
    return a.is_boolean() && a.get<bool>();
  }

 private:
  void log(const std::string& line) {
    std::ofstream(file_ + ".log", std::ios::app) << line << "\n";
  }
  // A path as text, or {"hex": "..."} for a path whose bytes are not UTF-8 (JSON cannot hold them).
  static std::string pathOf(const nlohmann::json& a) {
    // Hex is read two digits at a time, e.g. "2f74" gives the bytes 0x2f and 0x74. A trailing odd
    // digit is dropped.
    if (!a.is_object()) return a.get<std::string>();
    std::string hex = a.value("hex", std::string()), out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }
  // The mutex keeps two workers from taking the same line, and it also orders their log lines.
  nlohmann::json next(const std::string& question) {
    std::lock_guard l(mutex_);
    log(question);
    std::ifstream in(file_);
    std::string first, rest, line;
    bool got = false;
    while (std::getline(in, line)) {
      if (!got) {
        first = line;
        got = true;
      } else {
        rest += line + "\n";
      }
    }
    in.close();
    // Rewriting the file without its first line uses each answer once. Every remaining line now
    // ends in "\n", even if the last had none.
    std::ofstream(file_, std::ios::trunc) << rest;
    if (!got) return nullptr;
    try {
      return nlohmann::json::parse(first);
    } catch (...) {
      return nullptr;
    }
  }
  std::mutex mutex_;
  std::string file_;
};

// Each (name, extensions) pair becomes one filter with a "*.ext" pattern per extension, e.g.
// {"Images", {"png", "jpg"}} matches *.png and *.jpg.
void addFilters(GtkFileChooser* chooser, const std::vector<std::pair<std::string, std::vector<std::string>>>& filters) {
  for (auto& [name, exts] : filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, name.c_str());
    for (auto& e : exts) gtk_file_filter_add_pattern(f, ("*." + e).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
}

// Shows a chooser and fulfils `done` when it answers: what `accepted` reads from it on
// accept, nothing on cancel or close. The chooser is released after its answer.
template <typename Result>
void showChooser(GtkFileChooserNative* d, std::shared_ptr<std::promise<Result>> done, Result (*accepted)(GtkFileChooser*),
                 std::set<GtkNativeDialog*>& open) {
  // A heap record handed to the response handler, holding the promise until the single answer.
  struct Pending {
    std::shared_ptr<std::promise<Result>> done;
    Result (*accepted)(GtkFileChooser*);
    std::set<GtkNativeDialog*>* open;
  };
  auto* pending = new Pending{std::move(done), accepted, &open};
  g_signal_connect(d, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     // One answer only, whoever gives it (the user, or dismissOpen).
                     g_signal_handlers_disconnect_by_data(d, p);
                     // Ownership passes to the unique_ptr here, so the record is deleted after the
                     // answer.
                     std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                     pending->open->erase(d);
                     // Cancel, close or any other response fulfils the promise with an empty
                     // Result, which is nullopt for both result types.
                     pending->done->set_value(response == GTK_RESPONSE_ACCEPT ? pending->accepted(GTK_FILE_CHOOSER(d)) : Result{});
                     // Drops the reference from gtk_file_chooser_native_new, releasing the chooser
                     // after its answer.
                     g_object_unref(d);
                   }),
                   pending);
  // Inserted before showing, so dismissOpen finds the chooser for as long as it awaits a response.
  open.insert(GTK_NATIVE_DIALOG(d));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

// Always a vector, even an empty one, so an accept with nothing selected is an empty list rather
// than a cancel.
std::optional<std::vector<std::string>> chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    paths.emplace_back(static_cast<char*>(f->data));
    // Each filename in the list is freed after it is copied, then the list itself is freed.
    g_free(f->data);
  }
  g_slist_free(files);
  return paths;
}

// nullopt when the chooser gives no local filename.
std::optional<std::string> chosenPath(GtkFileChooser* chooser) {
  gchar* f = gtk_file_chooser_get_filename(chooser);
  std::optional<std::string> out;
  if (f) out = std::string(f);
  g_free(f);
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> GtkDialogs::open(const OpenDialogRequest& r) {
  using Result = std::optional<std::vector<std::string>>;
  // `r` is captured by copy because the lambda runs later on the main thread while this worker
  // waits in onMain.
  return onMain<Result>([this, r](std::shared_ptr<std::promise<Result>> done) {
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        r.title.empty() ? nullptr : r.title.c_str(), parent(),
        r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(chooser, r.multiple);
    gtk_file_chooser_set_create_folders(chooser, r.canCreateDirectories);
    // For open, defaultPath names the folder the chooser starts in.
    if (!r.defaultPath.empty()) gtk_file_chooser_set_current_folder(chooser, r.defaultPath.c_str());
    addFilters(chooser, r.filters);
    showChooser<Result>(d, std::move(done), chosenPaths, openChoosers_);
  });
}

std::optional<std::string> GtkDialogs::save(const SaveDialogRequest& r) {
  using Result = std::optional<std::string>;
  return onMain<Result>([this, r](std::shared_ptr<std::promise<Result>> done) {
    GtkFileChooserNative* d = gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(), parent(),
                                                          GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    // GTK asks before an existing file is chosen to be overwritten.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Without a folder of its own GTK opens in the working folder.
    if (!r.startFolder.empty()) gtk_file_chooser_set_current_folder(chooser, r.startFolder.c_str());
    if (!r.startName.empty()) gtk_file_chooser_set_current_name(chooser, r.startName.c_str());
    addFilters(chooser, r.filters);
    showChooser<Result>(d, std::move(done), chosenPath, openChoosers_);
  });
}

// The caller is not held: the box is posted and closes itself on any response. title_ is copied
// here on the caller's thread, while parent() is called on the main thread.
void GtkDialogs::message(const std::string& text) {
  std::string title = title_;
  GtkDialogs* self = this;
  postToMain([self, text, title] {
    GtkWidget* d = gtk_message_dialog_new(self->parent(), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                          "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(d);
  });
}

bool GtkDialogs::confirm(const std::string& text) { return question(text, GTK_BUTTONS_OK_CANCEL, GTK_RESPONSE_OK); }

bool GtkDialogs::ask(const std::string& text) { return question(text, GTK_BUTTONS_YES_NO, GTK_RESPONSE_YES); }

bool GtkDialogs::question(const std::string& text, GtkButtonsType buttons, gint yes) {
  return onMain<bool>([this, text, buttons, yes](std::shared_ptr<std::promise<bool>> done) {
    // The box is modal, so its parent takes no input until it is answered.
    GtkWidget* d = gtk_message_dialog_new(parent(), static_cast<GtkDialogFlags>(GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_MODAL),
                                          GTK_MESSAGE_QUESTION, buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title_.c_str());
    struct Holder {
      std::shared_ptr<std::promise<bool>> done;
      gint yes;
      std::set<GtkWidget*>* open;
    };
    // Freed by the response handler after the single answer. Disconnecting first keeps a second
    // response from reaching a freed holder.
    auto* holder = new Holder{done, yes, &openQuestions_};
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer h) {
                       g_signal_handlers_disconnect_by_data(d, h);
                       auto* held = static_cast<Holder*>(h);
                       held->open->erase(GTK_WIDGET(d));
                       // e.g. confirm passes GTK_RESPONSE_OK, so OK gives true, and Cancel or
                       // closing the box gives false.
                       held->done->set_value(response == held->yes);
                       delete held;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     holder);
    openQuestions_.insert(d);
    gtk_widget_show(d);
  });
}

void GtkDialogs::dismissOpen() {
  // Each answer takes its dialog out of the set: walk copies.
  for (GtkWidget* d : std::set<GtkWidget*>(openQuestions_)) gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  for (GtkNativeDialog* d : std::set<GtkNativeDialog*>(openChoosers_)) {
    // Hiding a native dialog gives no answer of its own; the cancel is given here.
    gtk_native_dialog_hide(d);
    // Emitting response by hand runs the same handler as a user's answer, which fulfils with the
    // empty Result and unrefs the chooser.
    g_signal_emit_by_name(d, "response", GTK_RESPONSE_CANCEL);
  }
}

// The scripted host for test runs, reading answers from `file` and logging to `file` + ".log".
std::unique_ptr<DialogHost> newScriptedDialogs(std::string file) { return std::make_unique<ScriptedDialogs>(std::move(file)); }

}  // namespace kelvado::shell
