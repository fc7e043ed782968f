/*
 * Produces the JavaScript that gives an application page its link to the host, by filling the
 * markers of a fixed template. In the page, invoke sends a command as a POST with the key in a
 * header and settles its promise from the reply: JSON or bytes on success, a thrown error
 * otherwise. In the other direction the host calls dispatchEvent, which hands the payload to the
 * handlers listen has stored by event name. The script returns early in a foreign page or when the
 * bridge is already there, before it replaces alert and confirm or adds its mouse and link
 * handlers.
 */
#include "framework/page_scripts.hpp"

#include <nlohmann/json.hpp>

namespace qv {

namespace {

// Template: @KEY@, @LABEL@, @HEADER@ and @FILES@ are replaced by JSON string literals, @DEV_ORIGIN@ by
// the development server's origin (or null), @TEST@ by the test builds' extra line (or nothing).
constexpr const char* kBridge = R"JS((function () {
  if (window.__QUORVALE_INTERNALS__) return;
  // Only the application's own pages get the bridge (and, in development builds, the
  // development server's); anything else this view may show (a page it navigated to) runs
  // without it.
  var devOrigin = @DEV_ORIGIN@;
  var own = location.protocol === 'quorvale:' && location.host === 'localhost';
  if (!own && !(devOrigin && location.origin === devOrigin)) return;
  var invokeKey = @KEY@;
  var label = @LABEL@;
  var listeners = new Map();
  var nextId = 1;

  function invoke(cmd, args, options) {
    if (args === undefined) args = {};
    var isBytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    var headers = { 'Content-Type': isBytes ? 'application/octet-stream' : 'application/json' };
    headers[@HEADER@] = invokeKey;
    if (options && options.headers) for (var h in options.headers) headers[h] = options.headers[h];
    // keepalive: a call made while the page goes away (a reload) still reaches the host.
    return fetch('quorvale://localhost/__ipc__/' + encodeURIComponent(cmd), {
      method: 'POST',
      headers: headers,
      body: isBytes ? args : JSON.stringify(args),
      keepalive: !!(options && options.keepalive),
    }).then(function (r) {
      var type = r.headers.get('Content-Type') || '';
      if (r.ok) return type.indexOf('application/json') === 0 ? r.json() : r.arrayBuffer();
      return r.text().then(function (text) {
        var err;
        try { err = JSON.parse(text); } catch (e) { err = text; }
        // An error with a code arrives as an Error of its text that carries the code.
        if (err && typeof err === 'object' && typeof err.message === 'string') {
          var coded = new Error(err.message);
          coded.code = err.code;
          throw coded;
        }
        throw err;
      });
    });
  }

  function listen(event, handler) {
    var id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return id;
  }

  function unlisten(event, id) {
    var set = listeners.get(event);
    if (set) set.delete(id);
  }

  function hasListeners(event) {
    var set = listeners.get(event);
    return !!set && set.size > 0;
  }

  // Called by the host for every event it sends to this view.
  function dispatchEvent(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set.entries()).forEach(function (entry) {
      try { entry[1]({ event: event, id: entry[0], payload: payload, windowLabel: label }); }
      catch (e) { console.error(e); }
    });
  }

  // Called by the host when the window is asked to close. With a listener the page decides
  // (and destroys the window itself); without one the host closes the window.
  function requestClose() {
    if (!hasListeners('window:close-requested')) return false;
    dispatchEvent('window:close-requested', null);
    return true;
  }

  // Local files come from the application's loopback file server, under its token.
  var localFiles = @FILES@;
  function convertFileSrc(path) {
    return localFiles + encodeURIComponent(path);
  }

  Object.defineProperty(window, '__QUORVALE_INTERNALS__', {
    value: Object.freeze({
      invoke: invoke, listen: listen, unlisten: unlisten, hasListeners: hasListeners,
      dispatchEvent: dispatchEvent, requestClose: requestClose, convertFileSrc: convertFileSrc,
      windowLabel: label, os: 'linux',
    }),
    configurable: false, writable: false,
  });
  @TEST@

  // Caption regions: a primary press on an element that carries the marker itself moves
  // the window; the second press of a double click toggles maximisation.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-quorvale-drag-region')) return;
    e.preventDefault();
    var cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, {}).catch(function () {});
  });

  // Dialog plugin: alert and confirm go to native dialogs; confirm answers a promise.
  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: String(message) });
  };

  // Shell plugin: "_blank" links to the web, mail or telephone open with the system handler.
  function installLinkHandler() {
    document.body.addEventListener('click', function (e) {
      var target = e.target;
      while (target != null) {
        if (target.matches && target.matches('a')) {
          var href = target.href;
          if (href !== '' && ['http://', 'https://', 'mailto:', 'tel:'].some(function (p) { return href.indexOf(p) === 0; }) &&
              target.target === '_blank') {
            invoke('plugin:shell|open', { path: href }).catch(function () {});
            e.preventDefault();
          }
          break;
        }
        target = target.parentElement;
      }
    });
  }
  if (document.readyState === 'complete' || document.readyState === 'interactive') installLinkHandler();
  else window.addEventListener('DOMContentLoaded', installLinkHandler, true);
})();
)JS";

// Replaces each occurrence of `from` in place, resuming after the inserted text, so a value that
// contains its own marker is not expanded again. In "a@KEY@b" with a three-character value, the
// match is at 1 and the search goes on at 4, the "b". `from` must not be empty: an empty string
// matches at every position and the loop would not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

}  // namespace

// Fills the markers one after another over the whole text, so later passes also scan the values
// put in earlier. A window label containing "@FILES@", for example, would have that part replaced
// by the file base; values must not contain a marker that is filled after them.
std::string bridge_init_script(const std::string& invoke_key, const std::string& window_label,
                               const std::string& local_files_base) {
  std::string s = kBridge;
  // dump() adds the quotes and escapes, so a value cannot end its literal early: a"b arrives as
  // "a\"b". It throws on a string that is not valid UTF-8.
  replace_all(s, "@KEY@", nlohmann::json(invoke_key).dump());
  replace_all(s, "@LABEL@", nlohmann::json(window_label).dump());
  // The header name comes from the shared constant, but the template spells out "/__ipc__/"
  // itself, so a change to kIpcPathPrefix has to be made there as well.
  replace_all(s, "@HEADER@", nlohmann::json(kInvokeKeyHeader).dump());
  // convertFileSrc appends the encoded path directly, with no separator, so the base has to bring
  // its own: "/a b" is added as "%2Fa%20b".
  replace_all(s, "@FILES@", nlohmann::json(local_files_base).dump());
  const auto dev = dev_server_origin();
  replace_all(s, "@DEV_ORIGIN@", dev ? nlohmann::json(*dev).dump() : "null");
#ifdef QUORVALE_TEST_BUILD
  // Test builds let the end-to-end suite read the key (to show that it alone opens nothing).
  replace_all(s, "@TEST@", "window.__QUORVALE_TEST__ = { invokeKey: invokeKey };");
#else
  // The marker has to go even when nothing takes its place: left in, it would be a syntax error
  // and none of the script would run.
  replace_all(s, "@TEST@", "");
#endif
  return s;
}

}  // namespace qv
