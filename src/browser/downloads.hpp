#pragma once
// Downloads that pages of browser views start: each is asked in its view's cell first, one question
// per view at a time, and a saved one lands in the download folder under a name that is free, never
// over a file that is there. The engine writes into a private folder of the download's own, so that
// whatever it removes on a failure or a cancel is only what it wrote itself.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/host_services.hpp"

namespace qv::browser::downloads {

// A file name from what a page suggests: only its last path part, controls and slashes made "_",
// leading dots and surrounding spaces left out, at most 200 bytes (the extension kept); "download"
// when nothing is left.
std::string safe_name(std::string_view suggested);

// `name` with " (n)" before its extension: "report.pdf" and 1 give "report (1).pdf"; n = 0 is `name`.
std::string numbered(std::string_view name, unsigned n);

// The host of a page's address for the question ("example.com"), empty when it has none.
std::string host_of(std::string_view page_uri);

// The downloads of the views by id, and which of them wait for the user's answer. Main thread only.
class Book {
 public:
  enum class Start { kAsk, kRefuse };
  // The page of view `label` starts download `id`: asked, unless a question of that view stands.
  Start started(std::uint64_t id, const std::string& label);
  // The user answered question `id`: true once, when it stood.
  bool answered(std::uint64_t id);
  // Download `id` ended (finished, failed, cancelled, refused).
  void ended(std::uint64_t id);
  // The downloads of view `label`, asked or running.
  std::vector<std::uint64_t> of_view(const std::string& label) const;
  // The question that stands in view `label`, if one does.
  std::optional<std::uint64_t> question_of(const std::string& label) const;

 private:
  struct Entry {
    std::string label;
    bool asked = true;  // no answer yet
  };
  std::map<std::uint64_t, Entry> entries_;
};

// Where the engine writes one download: a fresh folder of its own (mode 0700) inside the download
// folder, on the same file system, so the finished file moves into place without a copy.
struct Staging {
  std::filesystem::path dir;
  std::filesystem::path file;
};
// Makes the staging folder in `folder` (and `folder` itself when it is missing).
Result<Staging> stage(const std::filesystem::path& folder);
// The first of `name`, "name (1).ext", ... that names nothing in `folder` now (a link counts).
std::string free_name(const std::filesystem::path& folder, const std::string& name);
// Moves the finished download into `folder` under the first free name from `name` on; the move
// never replaces anything (a name taken meanwhile, a planted link) and follows no link. Answers the
// final path; the staging folder is gone afterwards.
Result<std::filesystem::path> place(const Staging& staging, const std::filesystem::path& folder, const std::string& name);
// Removes what the download wrote: the staging folder and what is in it, nothing else.
void discard(const Staging& staging);

}  // namespace qv::browser::downloads
