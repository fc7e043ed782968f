/*
 * Serves local files to WebKit pages with the blocking work kept off the main thread. A request
 * travels as a heap-allocated Job: answer_local_file fills it in, open_on_worker stores the
 * outcome of opening the file in it on a GTask thread, and on_opened turns that outcome into a
 * response. The threads need no lock because GTask passes the Job from one to the other. An opened
 * file goes out through a RangeStream that owns the descriptor; an answer without a file goes out
 * from memory.
 */
#include "framework/local_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include <gio/gio.h>

#include "lib/assets.hpp"

namespace qv {

namespace {

// A stream of `left` bytes of a file from `offset` on, read with pread as the engine asks
// for them. Its asynchronous reads are GInputStream's own: the blocking read on a worker.
struct RangeStream {
  GInputStream parent;
  int fd;
  std::uint64_t offset;
  std::uint64_t left;
};

struct RangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(RangeStream, range_stream, G_TYPE_INPUT_STREAM)

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<RangeStream*>(stream);
  if (self->left == 0 || self->fd < 0) return 0;
  // Keeps the read inside the range: with 10 bytes left and a 4,096-byte buffer, only 10 are asked
  // for.
  if (count > self->left) count = static_cast<gsize>(self->left);
  for (;;) {
    const ssize_t n = ::pread(self->fd, buffer, count, static_cast<off_t>(self->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(err), g_strerror(err));
      return -1;
    }
    if (n == 0) {
      self->left = 0;  // the file was cut short meanwhile
      return 0;
    }
    // pread may return less than asked: at offset 100 with 10 left, a read of 4 moves on to 104
    // with 6 left.
    self->offset += static_cast<std::uint64_t>(n);
    self->left -= static_cast<std::uint64_t>(n);
    return n;
  }
}

// Runs at close and again at finalize; the -1 keeps the second call from closing a number the
// process has since given to another file.
void close_fd(RangeStream* self) {
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  close_fd(reinterpret_cast<RangeStream*>(stream));
  return TRUE;
}

void range_stream_finalize(GObject* object) {
  close_fd(reinterpret_cast<RangeStream*>(object));
  G_OBJECT_CLASS(range_stream_parent_class)->finalize(object);
}

void range_stream_class_init(RangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void range_stream_init(RangeStream* self) {
  // GObject zeroes new instances, and 0 is a valid descriptor.
  self->fd = -1;
  self->offset = 0;
  self->left = 0;
}

// Takes the descriptor.
GInputStream* range_stream_new(fsx::UniqueFd fd, std::uint64_t offset, std::uint64_t length) {
  auto* self = static_cast<RangeStream*>(g_object_new(range_stream_get_type(), nullptr));
  self->fd = fd.release();
  self->offset = offset;
  self->left = length;
  return G_INPUT_STREAM(self);
}

// The task owns it and deletes it. answer_local_file fills it by position, so reordering the
// adjacent strings would swap their values without a compile error.
struct Job {
  WebKitURISchemeRequest* request;
  std::string uri_path, range, origin;
  std::optional<LocalScope> scope;
  std::string policy;
  LocalFile opened;
  ~Job() { g_object_unref(request); }
};

LocalFile refusal(int status, const std::string& text, const std::string& origin) {
  LocalFile out;
  out.head.status = status;
  out.head.content_type = "text/plain";
  out.head.headers.emplace_back("Access-Control-Allow-Origin", origin);
  out.head.body.assign(text.begin(), text.end());
  return out;
}

// Turns a real path back into the address form open_local_file takes: "/home/a b" becomes
// "//home/a%20b", the first slash being the address's own. "%" is escaped too, so a literal "%41"
// in a name survives decoding.
std::string encode_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Opens the file only once its real path is known to lie in the scope, and looks again at
// what was opened, so that a link swapped in meanwhile leads nowhere outside it.
LocalFile open_in_scope(const Job& job) {
  std::string_view encoded = job.uri_path;
  // Cut before decoding, so that an encoded "?" in a file name stays: "/%2Fa%3Fb?x" gives "/a?b".
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  if (!encoded.empty() && encoded[0] == '/') encoded.remove_prefix(1);
  std::string path = percent_decode(encoded);
  // C calls stop at a NUL, so a path holding one would be looked up as a shorter one.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
    return refusal(400, "not an absolute path", job.origin);
  auto real = real_path_of(path);
  if (!real) return refusal(404, "not found", job.origin);
  if (!in_local_scope(*job.scope, *real)) return refusal(403, "not allowed", job.origin);
  // Pipes and devices are not even opened.
  struct stat st {};
  if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refusal(403, "not a file", job.origin);
  LocalFile f = open_local_file(encode_path(*real), job.range, job.origin);
  if (f.file.valid()) {
    // The /proc link names the file actually opened, whatever the path leads to by now. A refusal
    // here drops f and closes its descriptor.
    auto opened = real_path_of("/proc/self/fd/" + std::to_string(f.file.get()));
    if (!opened || !in_local_scope(*job.scope, *opened)) return refusal(403, "not allowed", job.origin);
  }
  return f;
}

void open_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  job->opened = job->scope ? open_in_scope(*job) : open_local_file(job->uri_path, job->range, job->origin);
  // TRUE only says the work is done; refusals are ordinary answers in job->opened. The main thread
  // may use the job from here on, so the worker must leave it alone.
  g_task_return_boolean(task, TRUE);
}

// On the main thread, where the task was made.
void on_opened(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  LocalFile& f = job->opened;
  GInputStream* stream;
  std::uint64_t length;
  if (f.file.valid()) {
    length = f.length;
    stream = range_stream_new(std::move(f.file), f.offset, f.length);
  } else {
    length = f.head.body.size();
    // g_bytes_new copies the body, so the stream does not depend on the job, which goes away with
    // the task.
    GBytes* bytes = g_bytes_new(f.head.body.data(), f.head.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(f.head.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, f.head.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", f.head.content_type.c_str());
  // What a page may read depends on the page: no answer is kept for another one to reuse.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  for (const auto& [k, v] : f.head.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  // Set after the loop, and by replace, so this policy wins over one among the file's own headers.
  if (!job->policy.empty()) soup_message_headers_replace(headers, "Content-Security-Policy", job->policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(job->request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::optional<std::string> real_path_of(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

void answer_local_file(WebKitURISchemeRequest* request, std::string uri_path, std::string range, std::string origin,
                       std::optional<LocalScope> scope, std::string policy) {
  auto* job = new Job{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(uri_path), std::move(range),
                      std::move(origin), std::move(scope), std::move(policy), {}};
  GTask* task = g_task_new(nullptr, nullptr, on_opened, nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, open_on_worker);
  // The running task keeps its own reference until on_opened has returned; this drops only the
  // creator's.
  g_object_unref(task);
}

}  // namespace qv
