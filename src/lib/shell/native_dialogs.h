// The native dialogs the page asks for: GTK's file choosers and message boxes, or in test
// builds a script of answers.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "bridge/service.h"

namespace kelvado::shell {

// GTK dialogs, always created on the main thread; the calls come from workers and wait there.
class GtkDialogs : public DialogHost {
 public:
  // `parent` gives the window the dialogs stand over (nullptr when it is gone); `title` names
  // the message boxes.
  GtkDialogs(std::function<GtkWindow*()> parent, std::string title) : parent_(std::move(parent)), title_(std::move(title)) {}
  std::optional<std::vector<std::string>> open(const OpenDialogRequest& r) override;
  std::optional<std::string> save(const SaveDialogRequest& r) override;
  void message(const std::string& text) override;
  bool confirm(const std::string& text) override;
  bool ask(const std::string& text) override;
  // The page that asked is gone (its web process died): every question and file chooser still
  // open is answered as cancelled, so no answer is given for a page that is no longer there
  // and no path is admitted for it. Main thread.
  void dismissOpen();

 private:
  bool question(const std::string& text, GtkButtonsType buttons, gint yes);
  GtkWindow* parent() const { return parent_(); }
  std::function<GtkWindow*()> parent_;
  std::string title_;
  // Open on the main thread now; each leaves as it answers.
  std::set<GtkWidget*> openQuestions_;
  std::set<GtkNativeDialog*> openChoosers_;
};

// Test builds only: answers read from `file`, one JSON value per line, consumed in order; every
// question is appended to "<file>.log". Lets end-to-end runs pick files without a human.
std::unique_ptr<DialogHost> newScriptedDialogs(std::string file);

}  // namespace kelvado::shell
