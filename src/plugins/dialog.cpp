// Dialog plugin: native message, question and confirmation boxes, and the open and save
// choosers. Every dialog is modal to the calling window and answers when the user is done;
// the loop keeps running meanwhile.
#include <cctype>
#include <filesystem>

#include "framework/framework_commands.hpp"
#include "framework/gui_app.hpp"

namespace qv {

namespace {

namespace fs = std::filesystem;
using R = std::shared_ptr<Responder>;

// The kind decides the buttons and the form of the answer: Message answers null, while Ask
// (No/Yes) and Confirm (Cancel/OK) answer a boolean.
enum class Box { Message, Ask, Confirm };

// State of one box on screen, allocated in show_box and owned by the signal connection: free_box
// deletes it when GLib drops the handler.
struct PendingBox {
  R responder;
  Box box;
  // Keeps the answer to one per box: on_box_response sets it, and free_box answers only while it
  // is still false.
  bool answered = false;
};

// Only OK and Yes count as true, so closing the box from its title bar or with Escape gives false,
// like No and Cancel.
void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<PendingBox*>(data);
  if (!p->answered) {
    p->answered = true;
    if (p->box == Box::Message) answer_null(p->responder);
    else answer(p->responder, response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  }
  // Destroying the dialog also disconnects this handler, which leads to free_box and the deletion
  // of `p`; `p` must not be used after this line.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also runs when the dialog goes away without an answer (its window was destroyed).
void free_box(gpointer data, GClosure*) {
  auto* p = static_cast<PendingBox*>(data);
  if (!p->answered) {
    // A box that vanished counts as dismissed: null for a message, false for a question, so the
    // caller is not left waiting.
    if (p->box == Box::Message) answer_null(p->responder);
    else answer(p->responder, false);
  }
  delete p;
}

// An absent kind equals neither string, so it gets the information icon, as does an unknown one.
// The comparison is case-sensitive: "Error" is shown as information.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Builds and shows the box, then returns without waiting; the answer is sent later from
// on_box_response or free_box.
void show_box(AppWindow& w, const json& args, R r, Box box, const char* cmd) {
  auto a = decode_framework_args(cmd, args,
                                 {{"message", ArgKind::Text}, {"title", ArgKind::OptText}, {"kind", ArgKind::OptText},
                                  {"okLabel", ArgKind::OptText}, {"cancelLabel", ArgKind::OptText}},
                                 *r);
  if (!a) return;
  // The message goes in through "%s" so that a percent sign in it is shown as text and not read as
  // a format. No stock buttons are requested because the switch below adds labelled ones.
  GtkWidget* d = gtk_message_dialog_new(w.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        message_type(a->opt_text("kind")), GTK_BUTTONS_NONE, "%s", a->text("message").c_str());
  gtk_window_set_title(GTK_WINDOW(d), a->opt_text("title").value_or(GuiApp::current()->context().config.product_name).c_str());
  switch (box) {
    case Box::Message:
      gtk_dialog_add_button(GTK_DIALOG(d), a->opt_text("okLabel").value_or("OK").c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
      break;
    case Box::Confirm:
      // The cancel button is added first and so stands before OK; its response code is neither OK
      // nor YES, which makes the answer false whatever its label says.
      gtk_dialog_add_button(GTK_DIALOG(d), a->opt_text("cancelLabel").value_or("Cancel").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(d), a->opt_text("okLabel").value_or("OK").c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
      break;
    case Box::Ask:
      gtk_dialog_add_button(GTK_DIALOG(d), a->opt_text("cancelLabel").value_or("No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(d), a->opt_text("okLabel").value_or("Yes").c_str(), GTK_RESPONSE_YES);
      gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_YES);
      break;
  }
  // From here the responder belongs to the PendingBox, and free_box is registered as the destroy
  // notifier so that it runs however the connection ends.
  g_signal_connect_data(d, "response", G_CALLBACK(on_box_response), new PendingBox{std::move(r), box}, free_box,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show_all(d);
  gtk_window_present(GTK_WINDOW(d));
}

// ---- open and save choosers --------------------------------------------------------------

struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// Filters are [{name, extensions: [..]}]; absent or null means none.
std::optional<std::vector<Filter>> decode_filters(const json& args, const char* cmd, Responder& r) {
  // An empty list means no filters and lets the chooser open; nullopt means the arguments were bad
  // and the error has already been sent.
  std::vector<Filter> out;
  auto it = args.is_object() ? args.find("filters") : args.end();
  if (!args.is_object() || it == args.end() || it->is_null()) return out;
  auto fail = [&](const std::string& reason) {
    r.respond(Answer::error(std::string("invalid args `filters` for command `") + cmd + "`: " + reason));
    return std::nullopt;
  };
  if (!it->is_array()) return fail("invalid type: expected a sequence of filters");
  for (const auto& f : *it) {
    // A missing key reads as null through value(), so absent and mistyped fields fail the same
    // test. The object check has to come first, since value() throws on anything else.
    if (!f.is_object() || !f.value("name", json()).is_string() || !f.value("extensions", json()).is_array())
      return fail("a filter is {name: string, extensions: [string]}");
    Filter filter{f["name"], {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) return fail("a filter is {name: string, extensions: [string]}");
      filter.extensions.push_back(e);
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// "*.png" matching any letter case.
std::string pattern_for(const std::string& ext) {
  // A lone star means every file, with or without an extension; the loop below would turn it into
  // "*.[*]", which matches only a literal star.
  if (ext == "*") return "*";
  std::string p = "*.";
  // Each letter becomes a two-letter set: "mp3" gives "*.[mM][pP]3". The unsigned type matters
  // because isalpha is undefined for negative values.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a wildcard character stands for itself, so "a?" gives "*.[aA][?]".
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

struct PendingChooser {
  R responder;
  bool multiple = false;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes ownership back from the signal connection, so the state is freed on return; the handler
  // may therefore run only once for each chooser.
  std::unique_ptr<PendingChooser> p(static_cast<PendingChooser*>(data));
  // Stays null when the user cancels or closes the chooser.
  json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    json paths = json::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(std::string(static_cast<char*>(f->data)));
      // GTK hands over both the names and the list: each name is freed once copied, the list nodes
      // after the loop.
      g_free(f->data);
    }
    g_slist_free(files);
    // With `multiple` the answer is an array even for one file; otherwise it is a plain string.
    if (p->multiple) result = std::move(paths);
    else if (!paths.empty()) result = paths[0];
  }
  p->responder->respond(Answer::value(result));
  // The chooser is not a widget that its parent would destroy; this drops the reference that
  // gtk_file_chooser_native_new returned.
  g_object_unref(dialog);
}

// Decodes the options, sets up the native chooser and returns once it is shown;
// on_chooser_response sends the answer. Both decoders need `r`, so it is moved away only at the
// end.
void show_chooser(AppWindow& w, const json& given, R r, bool save, const fs::path& home) {
  const char* cmd = save ? "save" : "open";
  // The options may also come wrapped as {options: {...}}.
  const json& args = given.is_object() && given.contains("options") && given["options"].is_object() ? given["options"] : given;
  auto a = save ? decode_framework_args(cmd, args, {{"title", ArgKind::OptText}, {"defaultPath", ArgKind::OptText}}, *r)
                : decode_framework_args(cmd, args,
                                        {{"title", ArgKind::OptText}, {"defaultPath", ArgKind::OptText},
                                         {"directory", ArgKind::OptBool}, {"multiple", ArgKind::OptBool}},
                                        *r);
  if (!a) return;
  auto filters = decode_filters(args, cmd, *r);
  // decode_filters has already sent the error, so answering here would be a second answer.
  if (!filters) return;
  bool directory = !save && a->opt_bool("directory").value_or(false);
  bool multiple = !save && a->opt_bool("multiple").value_or(false);
  GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = a->opt_text("title").value_or(save ? "Save" : directory ? "Choose a folder" : "Open");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), w.window, action, save ? "_Save" : directory ? "_Select" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const auto& f : *filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, pattern_for(e).c_str());
    gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
  }
  // The error_code overloads make an unreadable or broken path count as "not there" instead of
  // throwing out of the command.
  std::error_code ec;
  bool placed = false;
  if (auto def = a->opt_text("defaultPath"); def && !def->empty()) {
    fs::path p(*def);
    // A folder is opened as it is. When saving, "/home/u/docs/a.txt" opens /home/u/docs with a.txt
    // typed in; when opening, an existing file is preselected and a missing one falls back to its
    // folder.
    if (fs::is_directory(p, ec)) {
      placed = gtk_file_chooser_set_current_folder(fc, p.c_str());
    } else if (save) {
      if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
        placed = gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      // The name is suggested even if its folder does not exist; `placed` is then still false and
      // the home folder is used below.
      gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    } else if (fs::exists(p, ec)) {
      placed = gtk_file_chooser_set_filename(fc, p.c_str());
    } else if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec)) {
      placed = gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
    }
  }
  // Without a usable suggestion the chooser would open on its recent places, where a typed path
  // is not taken: start in the home folder instead.
  if (!placed && !home.empty() && fs::is_directory(home, ec)) gtk_file_chooser_set_current_folder(fc, home.c_str());
  // Only now, with nothing left that can fail the command, does the pending state take over the
  // responder.
  auto* pending = new PendingChooser{std::move(r), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void register_dialog_plugin(FrameworkCommands& fc) {
  fc.add("plugin:dialog|message", [](AppWindow& w, const json& a, R r) { show_box(w, a, std::move(r), Box::Message, "message"); });
  fc.add("plugin:dialog|ask", [](AppWindow& w, const json& a, R r) { show_box(w, a, std::move(r), Box::Ask, "ask"); });
  fc.add("plugin:dialog|confirm", [](AppWindow& w, const json& a, R r) { show_box(w, a, std::move(r), Box::Confirm, "confirm"); });
  // The two chooser handlers keep a reference to the application, so it must outlive them; the
  // home folder is looked up at each call.
  GuiApp& app = fc.app();
  fc.add("plugin:dialog|open",
         [&app](AppWindow& w, const json& a, R r) { show_chooser(w, a, std::move(r), false, app.paths().home); });
  fc.add("plugin:dialog|save",
         [&app](AppWindow& w, const json& a, R r) { show_chooser(w, a, std::move(r), true, app.paths().home); });
}

}  // namespace qv
