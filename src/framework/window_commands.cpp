// The framework's window, web view, app and event commands. Each acts on the calling
// window; sizes and positions are physical pixels.
#include <cstring>
#include <regex>

#include "framework/framework_commands.hpp"
#include "framework/gui_app.hpp"
#include "lib/app_info.hpp"

namespace qv {

namespace {

using R = std::shared_ptr<Responder>;

// Callers pass coordinates already multiplied by the window's scale; nothing is converted here.
// The position queries share this shape, so a change to the field names reaches all of them.
ojson xy(int x, int y) {
  ojson o = ojson::object();
  o["x"] = x;
  o["y"] = y;
  return o;
}

// Like xy, it takes pixels that are already scaled.
ojson size(int w, int h) {
  ojson o = ojson::object();
  o["width"] = w;
  o["height"] = h;
  return o;
}

// A window that is not realized yet has no GdkWindow. It then reports no state bits at all, so
// is_minimized and is_fullscreen answer false instead of failing.
GdkWindowState state_of(AppWindow& w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.window));
  return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}

// Looked up afresh on each call, so no device pointer is kept that could go stale when the seat's
// devices change.
GdkDevice* pointer_device() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

// Where the pointer is, in root coordinates, and whether the primary button is held.
bool pointer_state(int& x, int& y) {
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  // Asking relative to the root window gives root coordinates, the kind the begin-drag calls
  // expect. They are logical pixels, which is why cursor_position multiplies them by the scale and
  // the drags do not.
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer_device(), &x, &y, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

// Move and resize drags are handed to the window manager while the primary button is held
// (the press that asked for them); without it there is nothing to drag. The drag is anchored
// where the press happened, so that pointer travel before the request arrived still counts.
template <typename Begin>
void begin_pointer_drag(AppWindow& w, Begin begin) {
  // Returns silently when the button is already up, and the callers answer null either way, so the
  // page cannot tell from the answer whether a drag began. With a recorded press at x 100 and the
  // pointer now at 112, the drag starts from 100 and the 12 pixels are kept. Without a recorded
  // press, the present position and GDK_CURRENT_TIME stand in.
  int x = 0, y = 0;
  if (!pointer_state(x, y)) return;
  if (w.last_press.valid) begin(w.last_press.x_root, w.last_press.y_root, w.last_press.time);
  else begin(x, y, GDK_CURRENT_TIME);
}

// The names are matched exactly, case included. The refusal in start_resize_dragging lists them in
// this order, so adding an entry also changes that message.
const std::pair<const char*, GdkWindowEdge> kEdges[] = {
    {"East", GDK_WINDOW_EDGE_EAST},          {"North", GDK_WINDOW_EDGE_NORTH},
    {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
    {"South", GDK_WINDOW_EDGE_SOUTH},          {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
    {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}, {"West", GDK_WINDOW_EDGE_WEST},
};

// The window manager carries out a maximize request later, so GTK's own state lags behind. The
// last requested state therefore takes precedence: from a normal window, a first call stores true
// and maximizes, and a second call arriving before the window has changed reads true and
// unmaximizes. Going by gtk_window_is_maximized alone, both calls would maximize.
void toggle_maximize(AppWindow& w, const json&, R r) {
  const bool maximised = w.maximize_asked.value_or(gtk_window_is_maximized(w.window));
  w.maximize_asked = !maximised;
  if (maximised) gtk_window_unmaximize(w.window);
  else gtk_window_maximize(w.window);
  answer_null(r);
}

// The expression is compiled once, on first use. It needs at least one character, so an empty
// label is refused, and regex_match has to cover the whole text.
bool valid_label(const std::string& label) {
  static const std::regex re("^[A-Za-z0-9\\-/:_]+$");
  return std::regex_match(label, re);
}

// Accepts the same characters as valid_label, but is kept apart so that either rule can change
// alone. "pty-output" passes; a name with a space or a dot does not.
bool valid_event_name(const std::string& name) {
  static const std::regex re("^[A-Za-z0-9\\-/:_]+$");
  return std::regex_match(name, re);
}

// A handler gets the calling window, the arguments and the responder. Where arguments are decoded,
// decode_framework_args is given the responder too, and on an empty result the handler returns
// without answering, so it must not add an answer of its own there.
void add_window_group(FrameworkCommands& fc) {
  fc.add("plugin:window|minimize", [](AppWindow& w, const json&, R r) {
    gtk_window_iconify(w.window);
    answer_null(r);
  });
  fc.add("plugin:window|toggle_maximize", toggle_maximize);
  fc.add("plugin:window|internal_toggle_maximize", toggle_maximize);
  fc.add("plugin:window|set_fullscreen", [](AppWindow& w, const json& args, R r) {
    auto a = decode_framework_args("set_fullscreen", args, {{"value", ArgKind::Bool}}, *r);
    if (!a) return;
    if (a->boolean("value")) gtk_window_fullscreen(w.window);
    else gtk_window_unfullscreen(w.window);
    answer_null(r);
  });
  fc.add("plugin:window|set_focus", [](AppWindow& w, const json&, R r) {
    gtk_window_present(w.window);
    answer_null(r);
  });
  // A close request: the page's close handling may hold it back.
  fc.add("plugin:window|close", [](AppWindow& w, const json&, R r) {
    // Answered before the close is requested, because closing can take away the page that waits
    // for the answer.
    answer_null(r);
    GuiApp::current()->request_close(w);
  });
  // Goes straight to the widget and skips request_close, so the page's close handling has no
  // chance to hold it back. The answer has to come first, and w must not be touched after the
  // destroy call.
  fc.add("plugin:window|destroy", [](AppWindow& w, const json&, R r) {
    answer_null(r);
    gtk_widget_destroy(GTK_WIDGET(w.window));
  });
  fc.add("plugin:window|start_dragging", [](AppWindow& w, const json&, R r) {
    // The 1 is the primary button, the same one pointer_state tests. The window manager ends the
    // drag when that button is released.
    begin_pointer_drag(w, [&](int x, int y, guint32 time) { gtk_window_begin_move_drag(w.window, 1, x, y, time); });
    answer_null(r);
  });
  fc.add("plugin:window|start_resize_dragging", [](AppWindow& w, const json& args, R r) {
    auto a = decode_framework_args("start_resize_dragging", args, {{"value", ArgKind::Text}}, *r);
    if (!a) return;
    // A reference into the decoded arguments, valid because a lives until the handler returns.
    const std::string& dir = a->text("value");
    for (const auto& [name, edge] : kEdges) {
      if (dir == name) {
        // edge is copied by an init-capture because a structured binding cannot be captured
        // directly before C++20.
        begin_pointer_drag(
            w, [&, edge = edge](int x, int y, guint32 time) { gtk_window_begin_resize_drag(w.window, edge, 1, x, y, time); });
        answer_null(r);
        return;
      }
    }
    // Reached only when no edge name matched. The separator is left out while the list is still
    // empty, which gives "`East`, `North`, `NorthEast`" and so on without a leading comma.
    std::string expected;
    for (const auto& [name, edge] : kEdges) expected += std::string(expected.empty() ? "" : ", ") + "`" + name + "`";
    r->respond(Answer::error("invalid args `value` for command `start_resize_dragging`: unknown variant `" + dir +
                             "`, expected one of " + expected));
  });

  // Queries.
  fc.add("plugin:window|scale_factor", [](AppWindow& w, const json&, R r) { answer(r, static_cast<double>(scale_of(w))); });
  // GTK returns null for a window whose title was never set; the page then gets an empty string.
  fc.add("plugin:window|title", [](AppWindow& w, const json&, R r) {
    const char* t = gtk_window_get_title(w.window);
    answer(r, std::string(t ? t : ""));
  });
  // Dark when the settings prefer a dark variant, or when the theme is itself a dark one by name:
  // "Adwaita-dark" answers dark even with the preference off. g_object_get hands out a copy of the
  // name, which must be freed here; g_free accepts null.
  fc.add("plugin:window|theme", [](AppWindow&, const json&, R r) {
    gboolean dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
    if (name && g_str_has_suffix(name, "-dark")) dark = TRUE;
    g_free(name);
    answer(r, std::string(dark ? "dark" : "light"));
  });
  // Reports what GTK knows now, not maximize_asked, so right after a toggle it can still give the
  // old state.
  fc.add("plugin:window|is_maximized", [](AppWindow& w, const json&, R r) { answer(r, static_cast<bool>(gtk_window_is_maximized(w.window))); });
  fc.add("plugin:window|is_minimized", [](AppWindow& w, const json&, R r) { answer(r, (state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); });
  fc.add("plugin:window|is_fullscreen", [](AppWindow& w, const json&, R r) { answer(r, (state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); });
  fc.add("plugin:window|is_focused", [](AppWindow& w, const json&, R r) { answer(r, static_cast<bool>(gtk_window_is_active(w.window))); });
  fc.add("plugin:window|is_visible", [](AppWindow& w, const json&, R r) { answer(r, static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(w.window)))); });
  fc.add("plugin:window|is_enabled", [](AppWindow& w, const json&, R r) { answer(r, static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(w.window)))); });
  fc.add("plugin:window|is_resizable", [](AppWindow& w, const json&, R r) { answer(r, static_cast<bool>(gtk_window_get_resizable(w.window))); });
  // GTK has no separate maximizable property, so this answers from the resizable one, as
  // is_resizable does.
  fc.add("plugin:window|is_maximizable", [](AppWindow& w, const json&, R r) { answer(r, static_cast<bool>(gtk_window_get_resizable(w.window))); });
  fc.add("plugin:window|is_minimizable", [](AppWindow&, const json&, R r) { answer(r, true); });
  fc.add("plugin:window|is_closable", [](AppWindow& w, const json&, R r) { answer(r, static_cast<bool>(gtk_window_get_deletable(w.window))); });
  // Read from the configuration the window carries, not from the live GTK window; code that
  // changes the decoration later must update the configuration as well.
  fc.add("plugin:window|is_decorated", [](AppWindow& w, const json&, R r) { answer(r, w.config.decorations); });
  fc.add("plugin:window|is_always_on_top", [](AppWindow&, const json&, R r) { answer(r, false); });
  // GTK allocations are in logical pixels, so they are multiplied by the scale: a view of 800 by
  // 600 at scale 2 answers 1600 by 1200.
  fc.add("plugin:window|inner_size", [](AppWindow& w, const json&, R r) {
    int s = scale_of(w);
    answer(r, size(gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * s, gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * s));
  });
  fc.add("plugin:window|outer_size", [](AppWindow& w, const json&, R r) {
    int width = 0, height = 0, s = scale_of(w);
    gtk_window_get_size(w.window, &width, &height);
    answer(r, size(width * s, height * s));
  });
  fc.add("plugin:window|inner_position", [](AppWindow& w, const json&, R r) {
    int x = 0, y = 0, s = scale_of(w);
    // Takes the origin of the view's own GdkWindow on the screen. Before the view is realized
    // there is none, and the answer is 0, 0.
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.view))) gdk_window_get_origin(g, &x, &y);
    answer(r, xy(x * s, y * s));
  });
  fc.add("plugin:window|outer_position", [](AppWindow& w, const json&, R r) {
    int x = 0, y = 0, s = scale_of(w);
    gtk_window_get_position(w.window, &x, &y);
    answer(r, xy(x * s, y * s));
  });
  fc.add("plugin:window|cursor_position", [](AppWindow& w, const json&, R r) {
    int x = 0, y = 0, s = scale_of(w);
    // Only the coordinates are wanted here; the button state it returns is dropped.
    pointer_state(x, y);
    answer(r, xy(x * s, y * s));
  });
  fc.add("plugin:window|get_all_windows", [](AppWindow&, const json&, R r) {
    json labels = json::array();
    for (auto& [label, w] : GuiApp::current()->windows()) labels.push_back(label);
    answer(r, labels);
  });
}

void add_webview_group(FrameworkCommands& fc) {
  // A new application window with a web view in the shared context (same storage, same
  // bridge); detached workspaces open in these.
  fc.add("plugin:webview|create_webview_window", [](AppWindow&, const json& args, R r) {
    // Only the label is required. The optional values get their defaults one by one below, so a
    // call with just a label asks for a visible, focused, decorated and resizable window of 800 by
    // 600.
    auto a = decode_framework_args("create_webview_window", args,
                                   {{"label", ArgKind::Text}, {"url", ArgKind::OptText}, {"title", ArgKind::OptText},
                                    {"width", ArgKind::OptNumber}, {"height", ArgKind::OptNumber},
                                    {"center", ArgKind::OptBool}, {"decorations", ArgKind::OptBool},
                                    {"resizable", ArgKind::OptBool}, {"maximized", ArgKind::OptBool},
                                    {"focus", ArgKind::OptBool}, {"visible", ArgKind::OptBool}},
                                   *r);
    if (!a) return;
    WindowConfig c;
    c.label = a->text("label");
    if (!valid_label(c.label)) {
      r->respond(Answer::error("window labels may only hold letters, digits and - / : _, got `" + c.label + "`"));
      return;
    }
    // Windows are looked up by label, so a second one under the same label would be ambiguous. The
    // test comes before create_window, and a refused call leaves no half-made window behind.
    if (GuiApp::current()->window_by_label(c.label)) {
      r->respond(Answer::error("a webview with label `" + c.label + "` already exists"));
      return;
    }
    c.url = a->opt_text("url").value_or("/");
    c.title = a->opt_text("title").value_or("");
    c.width = static_cast<int>(a->opt_number("width").value_or(800));
    c.height = static_cast<int>(a->opt_number("height").value_or(600));
    // Checked after the defaults and the cast to int, so it sees the very values create_window
    // receives.
    if (c.width <= 0 || c.height <= 0) {
      r->respond(Answer::error("a window needs a positive width and height"));
      return;
    }
    c.center = a->opt_bool("center").value_or(false);
    c.decorations = a->opt_bool("decorations").value_or(true);
    c.resizable = a->opt_bool("resizable").value_or(true);
    c.maximized = a->opt_bool("maximized").value_or(false);
    c.focus = a->opt_bool("focus").value_or(true);
    c.visible = a->opt_bool("visible").value_or(true);
    // The null answer follows the creation, so the page hears of success only once create_window
    // has returned.
    GuiApp::current()->create_window(c);
    answer_null(r);
  });
  fc.add("plugin:webview|set_webview_focus", [](AppWindow& w, const json&, R r) {
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
    answer_null(r);
  });
  fc.add("plugin:webview|get_all_webviews", [](AppWindow&, const json&, R r) {
    ojson list = ojson::array();
    // A window holds one web view and both go by the same label, hence the same text in both
    // fields.
    for (auto& [label, w] : GuiApp::current()->windows()) {
      ojson v = ojson::object();
      v["label"] = label;
      v["windowLabel"] = label;
      list.push_back(std::move(v));
    }
    answer(r, list);
  });
  fc.add("plugin:webview|webview_position", [](AppWindow& w, const json&, R r) {
    int x = 0, y = 0, s = scale_of(w);
    // The view's offset inside its own window, not on the screen; inner_position gives the screen
    // position.
    gtk_widget_translate_coordinates(GTK_WIDGET(w.view), GTK_WIDGET(w.window), 0, 0, &x, &y);
    answer(r, xy(x * s, y * s));
  });
  fc.add("plugin:webview|webview_size", [](AppWindow& w, const json&, R r) {
    int s = scale_of(w);
    answer(r, size(gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * s, gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * s));
  });
}

void add_app_and_event_groups(FrameworkCommands& fc) {
  fc.add("plugin:app|version", [](AppWindow&, const json&, R r) { answer(r, std::string(kVersion)); });
  fc.add("plugin:app|name", [](AppWindow&, const json&, R r) { answer(r, std::string(kProductName)); });
  // Comes from the context the application was built with, while version and name are compiled-in
  // constants.
  fc.add("plugin:app|identifier", [](AppWindow&, const json&, R r) { answer(r, GuiApp::current()->context().config.identifier); });

  // Subscriptions live in the page; the host sends every event to every application view.
  fc.add("plugin:event|listen", [](AppWindow&, const json&, R r) { answer_null(r); });
  fc.add("plugin:event|unlisten", [](AppWindow&, const json&, R r) { answer_null(r); });
  // Builds the handler for both emit commands. The flag is captured by value because this lambda
  // is a local that is gone once registration ends, while the handlers live on.
  auto emit = [](bool targeted) {
    return [targeted](AppWindow&, const json& args, R r) {
      const char* cmd = targeted ? "emit_to" : "emit";
      auto a = targeted ? decode_framework_args(cmd, args, {{"target", ArgKind::Text}, {"event", ArgKind::Text}}, *r)
                        : decode_framework_args(cmd, args, {{"event", ArgKind::Text}}, *r);
      if (!a) return;
      std::string event = a->text("event");
      if (!valid_event_name(event)) {
        r->respond(Answer::error("event names may only hold letters, digits and - / : _"));
        return;
      }
      // A missing payload is sent as JSON null. The replace handler swaps invalid UTF-8 for the
      // replacement character; with the default handler, dump would throw on such text.
      std::string payload = args.contains("payload") ? args["payload"].dump(-1, ' ', false, json::error_handler_t::replace) : "null";
      if (targeted) GuiApp::current()->emit_to(a->text("target"), event, payload);
      else GuiApp::current()->emit(event, payload);
      answer_null(r);
    };
  };
  fc.add("plugin:event|emit", emit(false));
  fc.add("plugin:event|emit_to", emit(true));
}

}  // namespace

// Registering a command does not grant it: its key must also stand in kGranted in acl.cpp, or
// acl_allows refuses it.
void register_window_commands(FrameworkCommands& fc) {
  add_window_group(fc);
  add_webview_group(fc);
  add_app_and_event_groups(fc);
}

}  // namespace qv
