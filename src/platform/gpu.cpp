/*
 * Decides whether hardware OpenGL looks available: environment settings that ask for software
 * rendering rule it out first, then a render node in the given directory decides.
 */
#include "platform/gpu.hpp"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qv::platform {

namespace {

// Unset, empty and exactly "0" count as off; "false" counts as on.
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

bool has_hardware_gl(const std::string& dri_dir) {
  if (env_set("LIBGL_ALWAYS_SOFTWARE")) return false;
  if (const char* g = std::getenv("GALLIUM_DRIVER"); g && (std::strcmp(g, "llvmpipe") == 0 || std::strcmp(g, "softpipe") == 0))
    return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(dri_dir.c_str()), closedir);
  if (!dir) return false;
  while (dirent* e = readdir(dir.get()))
    if (std::strncmp(e->d_name, "renderD", 7) == 0) return true;
  return false;
}

}  // namespace qv::platform
