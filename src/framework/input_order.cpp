#include "framework/input_order.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <string>

#include "lib/input_order.hpp"

namespace qv::input_order {

namespace {

constexpr const char* kChannel = "inputSeen";
// Longest anything waits while the page takes no input: a press the server held down that went
// to another window, keys the page never sees (one the input method took whole), a page that no
// longer takes input. Then the page is asked to answer once it has what was sent.
constexpr guint kMostWaitMs = 1000;

// Counts each key and each pointer button (down or up) the page's document sees, before any
// handler of the page can stop it, and posts both counts with the document's own id.
constexpr const char* kPageScript = R"JS((function () {
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.inputSeen;
  if (!channel) return;
  var doc = Array.from(crypto.getRandomValues(new Uint32Array(4)), function (n) { return n.toString(36); }).join('-');
  var keys = 0, buttons = 0;
  function post() { channel.postMessage([doc, keys, buttons]); }
  window.addEventListener('keydown', function () { keys++; post(); }, true);
  window.addEventListener('pointerdown', function (e) { if (e.pointerType === 'mouse') { buttons++; post(); } }, true);
  window.addEventListener('pointerup', function (e) { if (e.pointerType === 'mouse') { buttons++; post(); } }, true);
})();)JS";

// A key event the view has handed to the engine. The engine gives back each one the page left
// alone, through the window, so the view's handlers see it a second time: known by this.
struct KeyMark {
  guint32 time;
  guint16 keycode;
  GdkEventType type;
  bool operator==(const KeyMark&) const = default;
};

struct Order {
  WebKitWebView* view = nullptr;
  Guard guard;
  std::deque<KeyMark> handed;  // the latest key events handed on, oldest first
  std::map<std::uint64_t, GdkEvent*> held;
  std::uint64_t next_id = 1;
  guint timer = 0;
  guint settle = 0;
  GCancellable* asking = nullptr;  // the page's answer awaited after the bound
  bool replaying = false;
  ~Order() {
    if (timer) g_source_remove(timer);
    if (settle) g_source_remove(settle);
    if (asking) {
      g_cancellable_cancel(asking);
      g_object_unref(asking);
    }
    for (auto& [id, e] : held) gdk_event_free(e);
  }
};

constexpr std::size_t kHandedKept = 256;

KeyMark mark_of(const GdkEventKey* e) { return {e->time, e->hardware_keycode, e->type}; }

void handed(Order* o, const GdkEventKey* e) {
  o->handed.push_back(mark_of(e));
  if (o->handed.size() > kHandedKept) o->handed.pop_front();
}

bool given_back(const Order* o, const GdkEventKey* e) {
  return std::find(o->handed.begin(), o->handed.end(), mark_of(e)) != o->handed.end();
}

Event event_of(const GdkEvent* e) {
  Event ev;
  switch (e->type) {
    case GDK_KEY_PRESS: ev.kind = Kind::KeyPress; break;
    case GDK_KEY_RELEASE: ev.kind = Kind::KeyRelease; break;
    case GDK_BUTTON_PRESS: ev.kind = Kind::ButtonPress; break;
    case GDK_BUTTON_RELEASE: ev.kind = Kind::ButtonRelease; break;
    default: ev.kind = Kind::ButtonRepeat; break;
  }
  ev.time = gdk_event_get_time(e);
  if (e->type != GDK_KEY_PRESS && e->type != GDK_KEY_RELEASE) ev.button = e->button.button;
  return ev;
}

// The buttons the X server holds down now. The query is a round trip: every event the server
// sent before its answer is then in this process's queue.
Buttons buttons_down(Order* o) {
  GdkWindow* win = gtk_widget_get_window(GTK_WIDGET(o->view));
  if (!win) return 0;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(win)));
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_device_get_state(pointer, win, nullptr, &mask);
  Buttons down = 0;
  const GdkModifierType masks[] = {GDK_BUTTON1_MASK, GDK_BUTTON2_MASK, GDK_BUTTON3_MASK, GDK_BUTTON4_MASK,
                                   GDK_BUTTON5_MASK};
  for (unsigned i = 0; i < 5; ++i)
    if (mask & masks[i]) down |= 1u << i;
  return down;
}

void release(Order* o);
void ask_page(Order* o);

gboolean on_timeout(gpointer data) {
  auto* o = static_cast<Order*>(data);
  o->timer = 0;
  if (o->guard.expire()) ask_page(o);
  release(o);
  return G_SOURCE_REMOVE;
}

// Runs once the events queued before the server's answer have all reached the view.
gboolean on_settled(gpointer data) {
  auto* o = static_cast<Order*>(data);
  o->settle = 0;
  o->guard.settled();
  release(o);
  return G_SOURCE_REMOVE;
}

void on_page_answered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(v);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  auto* mark = static_cast<Guard::Sent*>(data);
  if (!cancelled) {
    auto* o = static_cast<Order*>(g_object_get_data(view, "qv-input-order"));
    if (o) {
      g_clear_object(&o->asking);
      o->guard.caught_up(*mark);
      release(o);
    }
  }
  delete mark;
}

// The page's main thread takes a script after the input sent before it: its answer says the
// page has had all of that, whether its document saw it or not.
void ask_page(Order* o) {
  if (o->asking) return;
  o->asking = g_cancellable_new();
  webkit_web_view_evaluate_javascript(o->view, "0", -1, nullptr, nullptr, o->asking, on_page_answered,
                                      new Guard::Sent(o->guard.sent()));
}

// Hands on the held events the guard lets go, in the server's order.
void release(Order* o) {
  o->replaying = true;
  for (const Event& ev : o->guard.take()) {
    auto it = o->held.find(ev.id);
    if (it == o->held.end()) continue;
    GdkEvent* e = it->second;
    o->held.erase(it);
    if (e->type == GDK_KEY_PRESS || e->type == GDK_KEY_RELEASE) handed(o, &e->key);
    gtk_widget_event(GTK_WIDGET(o->view), e);
    gdk_event_free(e);
  }
  o->replaying = false;
  if (!o->guard.holding()) {
    if (o->timer) g_source_remove(o->timer);
    o->timer = 0;
  } else if (!o->timer && !o->asking) {
    o->timer = g_timeout_add(kMostWaitMs, on_timeout, o);
  }
}

// Offers an event to the guard: FALSE lets it go on now, TRUE when it is held.
gboolean offer(Order* o, const GdkEvent* event) {
  Event ev = event_of(event);
  ev.id = o->next_id++;
  std::optional<Buttons> down;
  if (o->guard.wants_buttons_down(ev)) down = buttons_down(o);
  if (o->guard.arrive(ev, down)) {
    if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) handed(o, &event->key);
    return FALSE;
  }
  o->held.emplace(ev.id, gdk_event_copy(event));
  // Below the event source's priority: runs once the queue is drained.
  if (o->guard.settling() && !o->settle) o->settle = g_idle_add_full(G_PRIORITY_DEFAULT + 1, on_settled, o, nullptr);
  release(o);
  return TRUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* o = static_cast<Order*>(data);
  if (o->replaying || given_back(o, event)) return FALSE;
  return offer(o, reinterpret_cast<GdkEvent*>(event));
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* o = static_cast<Order*>(data);
  if (o->replaying) return FALSE;
  return offer(o, reinterpret_cast<GdkEvent*>(event));
}

gboolean on_pointer_moved(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Order*>(data)->guard.pointer_moved();
  return FALSE;
}

// Only the pointer's own way out counts: a grab taken by another client (the window manager's
// at a press it holds back) makes the view see the pointer leave where it stands.
gboolean on_pointer_left(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  if (event->mode == GDK_CROSSING_NORMAL && event->detail != GDK_NOTIFY_INFERIOR)
    static_cast<Order*>(data)->guard.pointer_left();
  return FALSE;
}

void on_seen(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  auto* o = static_cast<Order*>(g_object_get_data(G_OBJECT(view), "qv-input-order"));
  if (!o) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_array(value)) return;
  JSCValue* doc = jsc_value_object_get_property_at_index(value, 0);
  JSCValue* keys = jsc_value_object_get_property_at_index(value, 1);
  JSCValue* buttons = jsc_value_object_get_property_at_index(value, 2);
  std::string id;
  if (jsc_value_is_string(doc)) {
    char* s = jsc_value_to_string(doc);
    id = s;
    g_free(s);
  }
  const double k = jsc_value_is_number(keys) ? jsc_value_to_double(keys) : -1;
  const double b = jsc_value_is_number(buttons) ? jsc_value_to_double(buttons) : -1;
  g_object_unref(doc);
  g_object_unref(keys);
  g_object_unref(buttons);
  if (id.empty() || !(k >= 0 && b >= 0)) return;
  // A page that is slow but working through its input is waited for: the bound counts from
  // the last input it saw.
  if (o->guard.seen(id, static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(b)) && o->timer) {
    g_source_remove(o->timer);
    o->timer = 0;
  }
  if (o->guard.holding()) release(o);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* o = static_cast<Order*>(data);
  o->guard.new_document();
  release(o);
}

}  // namespace

void attach(WebKitWebView* view, WebKitUserContentManager* content) {
  auto* o = new Order;
  o->view = view;
  g_object_set_data_full(G_OBJECT(view), "qv-input-order", o, [](gpointer p) { delete static_cast<Order*>(p); });
  WebKitUserScript* script = webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  if (webkit_user_content_manager_register_script_message_handler(content, kChannel)) {
    std::string signal = std::string("script-message-received::") + kChannel;
    g_signal_connect_object(content, signal.c_str(), G_CALLBACK(on_seen), view, static_cast<GConnectFlags>(0));
  }
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), o);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), o);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), o);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), o);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_pointer_moved), o);
  g_signal_connect(view, "enter-notify-event", G_CALLBACK(on_pointer_moved), o);
  g_signal_connect(view, "leave-notify-event", G_CALLBACK(on_pointer_left), o);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), o);
}

}  // namespace qv::input_order
