#include "framework/input_order.hpp"

#include <algorithm>
#include <deque>
#include <string>

namespace qv::input_order {

namespace {

constexpr const char* kChannel = "inputSeen";
// Longest a click waits while the page sees no input at all: keys it may never see (one the
// input method took whole) or a page that no longer takes input.
constexpr guint kMostWaitMs = 1000;

// Counts each key and each pointer button (down or up) the page's document sees, before any
// handler of the page can stop it, and posts both counts.
constexpr const char* kPageScript = R"JS((function () {
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.inputSeen;
  if (!channel) return;
  var keys = 0, buttons = 0;
  function post() { channel.postMessage([keys, buttons]); }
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
  std::deque<KeyMark> handed;  // the latest key events handed on, oldest first
  // Key presses, and button presses and releases, handed to the engine since the document
  // began, and of those the ones the page has seen.
  guint64 keys_sent = 0, keys_seen = 0;
  guint64 buttons_sent = 0, buttons_seen = 0;
  std::deque<GdkEvent*> held;
  guint timer = 0;
  bool replaying = false;
  ~Order() {
    if (timer) g_source_remove(timer);
    for (GdkEvent* e : held) gdk_event_free(e);
  }
};

constexpr std::size_t kHandedKept = 256;

KeyMark mark_of(const GdkEventKey* e) { return {e->time, e->hardware_keycode, e->type}; }

// Counts a key event handed to the engine.
void handed(Order* o, const GdkEventKey* e) {
  if (e->type == GDK_KEY_PRESS) ++o->keys_sent;
  o->handed.push_back(mark_of(e));
  if (o->handed.size() > kHandedKept) o->handed.pop_front();
}

bool given_back(const Order* o, const GdkEventKey* e) {
  return std::find(o->handed.begin(), o->handed.end(), mark_of(e)) != o->handed.end();
}

bool is_button(const GdkEvent* e) {
  return e->type == GDK_BUTTON_PRESS || e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS ||
         e->type == GDK_BUTTON_RELEASE;
}

// The page sees a press or release as one pointer event; a double press is the engine's own
// second look at a press it already has.
bool counts_as_button(const GdkEvent* e) { return e->type == GDK_BUTTON_PRESS || e->type == GDK_BUTTON_RELEASE; }

// Whether `e` must wait for input of the other kind still on its way to the page.
bool must_wait(const Order* o, const GdkEvent* e) {
  return is_button(e) ? o->keys_seen < o->keys_sent : o->buttons_seen < o->buttons_sent;
}

void release(Order* o);

gboolean on_timeout(gpointer data) {
  auto* o = static_cast<Order*>(data);
  o->timer = 0;
  // What has not come by now will not come.
  o->keys_seen = o->keys_sent;
  o->buttons_seen = o->buttons_sent;
  release(o);
  return G_SOURCE_REMOVE;
}

// Hands on the held events in order, up to a button event that still has keys before it.
void release(Order* o) {
  o->replaying = true;
  while (!o->held.empty()) {
    GdkEvent* e = o->held.front();
    if (must_wait(o, e)) break;
    o->held.pop_front();
    if (e->type == GDK_KEY_PRESS || e->type == GDK_KEY_RELEASE) handed(o, &e->key);
    else if (counts_as_button(e)) ++o->buttons_sent;
    gtk_widget_event(GTK_WIDGET(o->view), e);
    gdk_event_free(e);
  }
  o->replaying = false;
  if (o->held.empty() && o->timer) {
    g_source_remove(o->timer);
    o->timer = 0;
  } else if (!o->held.empty() && !o->timer) {
    o->timer = g_timeout_add(kMostWaitMs, on_timeout, o);
  }
}

void hold(Order* o, const GdkEvent* e) {
  o->held.push_back(gdk_event_copy(e));
  if (!o->timer) o->timer = g_timeout_add(kMostWaitMs, on_timeout, o);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* o = static_cast<Order*>(data);
  if (o->replaying || given_back(o, event)) return FALSE;
  if (!o->held.empty() || must_wait(o, reinterpret_cast<GdkEvent*>(event))) {
    hold(o, reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  handed(o, event);
  return FALSE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* o = static_cast<Order*>(data);
  if (o->replaying) return FALSE;
  if (o->held.empty() && !must_wait(o, reinterpret_cast<GdkEvent*>(event))) {
    if (counts_as_button(reinterpret_cast<GdkEvent*>(event))) ++o->buttons_sent;
    return FALSE;
  }
  hold(o, reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

void on_seen(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  auto* o = static_cast<Order*>(g_object_get_data(G_OBJECT(view), "qv-input-order"));
  if (!o) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_array(value)) return;
  JSCValue* keys = jsc_value_object_get_property_at_index(value, 0);
  JSCValue* buttons = jsc_value_object_get_property_at_index(value, 1);
  const double k = jsc_value_is_number(keys) ? jsc_value_to_double(keys) : -1;
  const double b = jsc_value_is_number(buttons) ? jsc_value_to_double(buttons) : -1;
  g_object_unref(keys);
  g_object_unref(buttons);
  if (!(k >= 0 && b >= 0)) return;
  const bool moved = k > o->keys_seen || b > o->buttons_seen;
  o->keys_seen = std::max<guint64>(o->keys_seen, static_cast<guint64>(k));
  o->buttons_seen = std::max<guint64>(o->buttons_seen, static_cast<guint64>(b));
  // A page that is slow but working through its input is waited for: the bound counts from
  // the last input it saw.
  if (moved && o->timer) {
    g_source_remove(o->timer);
    o->timer = 0;
  }
  if (!o->held.empty()) release(o);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document counts from nought; whatever waited goes on now.
  auto* o = static_cast<Order*>(data);
  o->keys_sent = o->keys_seen = o->buttons_sent = o->buttons_seen = 0;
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
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), o);
}

}  // namespace qv::input_order
