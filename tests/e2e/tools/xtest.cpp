// quorvale-xtest: real X input for the end-to-end suite, through the XTEST extension.
//   quorvale-xtest key <keys>...           e.g. key Return, key ctrl+l
//   quorvale-xtest wait-dialog [seconds]   waits for a dialog window, activates it, prints its title
//   quorvale-xtest drag <x> <y> <path>...  drags the files from a window of its own to the
//                                          screen point (x, y) and drops them there
//   quorvale-xtest pointer                 reads "press x y", "move x y", "release" lines
//   quorvale-xtest pixel <x> <y>           prints the screen's colour there as "r g b"
//   quorvale-xtest wheel <x> <y> <up|down> [mods]  one wheel notch there, with e.g. ctrl held
//   quorvale-xtest menus                   prints how many popup menus are shown on the screen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* dpy() {
  static Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    std::exit(2);
  }
  return d;
}

void press_keys(const std::string& combo) {
  std::vector<KeyCode> codes;
  std::size_t start = 0;
  while (start <= combo.size()) {
    std::size_t plus = combo.find('+', start == combo.size() ? start : start + 1);
    std::string part = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (part == "ctrl") part = "Control_L";
    else if (part == "shift") part = "Shift_L";
    else if (part == "alt") part = "Alt_L";
    KeySym sym = XStringToKeysym(part.c_str());
    if (sym == NoSymbol) {
      std::fprintf(stderr, "unknown key %s\n", part.c_str());
      std::exit(2);
    }
    codes.push_back(XKeysymToKeycode(dpy(), sym));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (KeyCode c : codes) XTestFakeKeyEvent(dpy(), c, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(dpy(), *it, False, CurrentTime);
  XSync(dpy(), False);
}

std::vector<Window> property_windows(Window w, const char* name) {
  Atom prop = XInternAtom(dpy(), name, False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> out;
  if (XGetWindowProperty(dpy(), w, prop, 0, 4096, False, AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
      data) {
    if (format == 32)
      for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<unsigned long*>(data)[i]);
    XFree(data);
  }
  return out;
}

std::string window_title(Window w) {
  Atom utf8 = XInternAtom(dpy(), "UTF8_STRING", False);
  Atom prop = XInternAtom(dpy(), "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy(), w, prop, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  return title;
}

int wait_dialog(double seconds) {
  Atom dialog = XInternAtom(dpy(), "_NET_WM_WINDOW_TYPE_DIALOG", False);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    for (Window w : property_windows(DefaultRootWindow(dpy()), "_NET_CLIENT_LIST")) {
      for (Window t : property_windows(w, "_NET_WM_WINDOW_TYPE")) {
        if (t != dialog) continue;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy(), "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        XSendEvent(dpy(), DefaultRootWindow(dpy()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(dpy(), False);
        // Wait until the dialog has the input focus, so that keys reach it.
        for (int i = 0; i < 100; ++i) {
          Window focus;
          int revert;
          XGetInputFocus(dpy(), &focus, &revert);
          if (focus == w || property_windows(DefaultRootWindow(dpy()), "_NET_ACTIVE_WINDOW") == std::vector<Window>{w}) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::printf("%s\n", window_title(w).c_str());
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "no dialog appeared\n");
  return 1;
}

// The popup menus shown on the screen: mapped top-level windows of a menu's window type.
int menus() {
  Display* d = dpy();
  Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  Atom dropdown = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  int count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      for (Window t : property_windows(children[i], "_NET_WM_WINDOW_TYPE"))
        if (t == popup || t == dropdown) ++count;
    }
    if (children) XFree(children);
  }
  std::printf("%d\n", count);
  return 0;
}

// The colour of the screen at (x, y), printed as "r g b".
int pixel(int x, int y) {
  Display* d = dpy();
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "cannot read the screen\n");
    return 1;
  }
  unsigned long p = XGetPixel(img, 0, 0);
  std::printf("%lu %lu %lu\n", (p & img->red_mask) >> 16, (p & img->green_mask) >> 8, p & img->blue_mask);
  XDestroyImage(img);
  return 0;
}

// One wheel notch at (x, y), up or down, with the keys of `mods` ("ctrl", "ctrl+shift") held.
int wheel(int x, int y, const std::string& direction, const std::string& mods) {
  Display* d = dpy();
  std::vector<KeyCode> held;
  std::size_t start = 0;
  while (!mods.empty() && start <= mods.size()) {
    std::size_t plus = mods.find('+', start);
    std::string part = mods.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (part == "ctrl") part = "Control_L";
    else if (part == "shift") part = "Shift_L";
    else if (part == "alt") part = "Alt_L";
    held.push_back(XKeysymToKeycode(d, XStringToKeysym(part.c_str())));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  for (KeyCode c : held) XTestFakeKeyEvent(d, c, True, CurrentTime);
  unsigned button = direction == "up" ? 4 : 5;
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  return 0;
}

// The pointer, one step per input line, each answered "ok" once the server has it:
//   press <x> <y> [button] | move <x> <y> | release [button] | click <x> <y> [button]
//   (button 1 when not given)
//   key <keys>   (as the key command; keys and clicks then reach the server in the order given)
int pointer_session() {
  Display* d = dpy();
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    char keys[128] = {0};
    if (std::sscanf(line, "key %127s", keys) == 1) {
      press_keys(keys);
      std::printf("ok\n");
      std::fflush(stdout);
      continue;
    }
    char what[16] = {0};
    int x = 0, y = 0, button = 1;
    int n = std::sscanf(line, "%15s %d %d %d", what, &x, &y, &button);
    std::string w = what;
    if (w == "release" && n >= 2) button = x;
    if (button < 1 || button > 3) button = 1;
    if (w == "press" && n >= 3) {
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(d, button, True, CurrentTime);
    } else if (w == "move" && n == 3) {
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    } else if (w == "click" && n >= 3) {
      // Press and release in one go, as a quick finger does.
      XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(d, button, True, CurrentTime);
      XTestFakeButtonEvent(d, button, False, CurrentTime);
    } else if (w == "release") {
      XTestFakeButtonEvent(d, button, False, CurrentTime);
    } else {
      std::printf("error %s", line);
      std::fflush(stdout);
      continue;
    }
    XSync(d, False);
    std::printf("ok\n");
    std::fflush(stdout);
  }
  for (int b = 1; b <= 3; ++b) XTestFakeButtonEvent(d, b, False, CurrentTime);  // never leave a button held
  XSync(d, False);
  return 0;
}

// ---- drag ------------------------------------------------------------------------------------

struct Drag {
  int x = 0, y = 0;
  std::vector<std::string> uris;
  GtkWidget* window = nullptr;
  int step = 0;
  int from_x = 0, from_y = 0;
  int result = 3;  // no drag happened
  int arrived_at = -1;  // the target's answers counted when the pointer reached it
};

// Counts the target's answers ("XdndStatus") to the positions we send. A new position is only
// sent once the previous one is answered, so two answers after reaching the target mean the
// target has seen the pointer there; a release before that would drop at an older position.
// The toolkit consumes these messages before any filter of ours, so they are counted as Xlib
// reads them off the wire.
extern "C" Bool (*XESetWireToEvent(Display*, int, Bool (*)(Display*, XEvent*, xEvent*)))(Display*, XEvent*, xEvent*);

Atom g_status_atom = None;
int g_statuses = 0;
Bool (*g_wire_to_event)(Display*, XEvent*, xEvent*) = nullptr;

Bool count_statuses(Display* display, XEvent* event, xEvent* wire) {
  Bool kept = g_wire_to_event(display, event, wire);
  if (event->type == ClientMessage && event->xclient.message_type == g_status_atom) ++g_statuses;
  return kept;
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  auto* d = static_cast<Drag*>(p);
  std::vector<gchar*> list;
  for (auto& u : d->uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

void on_drag_end(GtkWidget*, GdkDragContext* context, gpointer p) {
  auto* d = static_cast<Drag*>(p);
  d->result = gdk_drag_drop_succeeded(context) ? 0 : 1;
  gtk_main_quit();
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer p) {
  static_cast<Drag*>(p)->result = 1;
  gtk_main_quit();
  return TRUE;
}

// One step of the pointer's way: press on our window, move in small steps to the target
// (the drop protocol answers each move), release there.
gboolean drag_step(gpointer p) {
  auto* d = static_cast<Drag*>(p);
  constexpr int kSteps = 40;
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  if (d->step == 0) {
    gdk_window_get_origin(gtk_widget_get_window(d->window), &d->from_x, &d->from_y);
    d->from_x += 100;
    d->from_y += 50;
    XTestFakeMotionEvent(x, -1, d->from_x, d->from_y, CurrentTime);
  } else if (d->step == 1) {
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
  } else if (d->step <= kSteps + 1) {
    int i = d->step - 1;
    XTestFakeMotionEvent(x, -1, d->from_x + (d->x - d->from_x) * i / kSteps, d->from_y + (d->y - d->from_y) * i / kSteps,
                         CurrentTime);
  } else if (d->arrived_at < 0 || g_statuses < d->arrived_at + 2) {
    if (d->arrived_at < 0) d->arrived_at = g_statuses;
    XTestFakeMotionEvent(x, -1, d->x + (d->step % 2), d->y, CurrentTime);  // hover until the target has answered
  } else {
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    return G_SOURCE_REMOVE;
  }
  XFlush(x);
  ++d->step;
  return G_SOURCE_CONTINUE;
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer p) {
  g_timeout_add(200, [](gpointer p) -> gboolean {
    g_timeout_add(30, drag_step, p);
    return G_SOURCE_REMOVE;
  }, p);
  return FALSE;
}

int drag(int argc, char** argv) {
  gtk_init(nullptr, nullptr);
  Drag d;
  d.x = std::atoi(argv[2]);
  d.y = std::atoi(argv[3]);
  for (int i = 4; i < argc; ++i) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    d.uris.emplace_back(uri);
    g_free(uri);
  }
  d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(d.window), "quorvale-xtest drag source");
  gtk_window_set_default_size(GTK_WINDOW(d.window), 200, 100);
  gtk_window_set_keep_above(GTK_WINDOW(d.window), TRUE);
  Display* x = XOpenDisplay(nullptr);
  int sw = DisplayWidth(x, DefaultScreen(x)), sh = DisplayHeight(x, DefaultScreen(x));
  XCloseDisplay(x);
  gtk_window_move(GTK_WINDOW(d.window), d.x < sw / 2 ? sw - 260 : 20, d.y < sh / 2 ? sh - 160 : 20);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(d.window), box);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_set_target_list(box, targets);
  gtk_target_list_unref(targets);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), &d);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), &d);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), &d);
  g_signal_connect(d.window, "map-event", G_CALLBACK(on_mapped), &d);
  Display* own = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  g_status_atom = XInternAtom(own, "XdndStatus", False);
  g_wire_to_event = XESetWireToEvent(own, ClientMessage, count_statuses);
  g_timeout_add_seconds(20, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_widget_show_all(d.window);
  gtk_main();
  if (d.result != 0) std::fprintf(stderr, "the drop did not succeed (%d)\n", d.result);
  return d.result;
}

}  // namespace

int main(int argc, char** argv) {
  // Windows may vanish while the tree is walked; only other errors are fatal.
  XSetErrorHandler([](Display*, XErrorEvent* e) -> int {
    if (e->error_code == BadWindow) return 0;
    std::fprintf(stderr, "X error %d (request %d)\n", e->error_code, e->request_code);
    std::exit(1);
  });
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "key" && argc > 2) {
    for (int i = 2; i < argc; ++i) press_keys(argv[i]);
    return 0;
  }
  if (cmd == "wait-dialog") return wait_dialog(argc > 2 ? std::atof(argv[2]) : 10);
  if (cmd == "drag" && argc > 4) return drag(argc, argv);
  if (cmd == "pointer") return pointer_session();
  if (cmd == "menus") return menus();
  if (cmd == "pixel" && argc > 3) return pixel(std::atoi(argv[2]), std::atoi(argv[3]));
  if (cmd == "wheel" && argc > 4) return wheel(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argc > 5 ? argv[5] : "");
  std::fprintf(stderr, "usage: quorvale-xtest key <keys>... | wait-dialog [s] | drag <x> <y> <path>... | pointer | pixel <x> <y> | wheel <x> <y> <up|down> [mods] | menus\n");
  return 2;
}
