#pragma once
// What the machine offers for drawing web views: a GPU, or only OpenGL done in software.
#include <string>

namespace qv::platform {

// True when OpenGL here would run on a GPU: a DRM render node exists and software
// rendering is not forced (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER=llvmpipe/softpipe).
// Without one, compositing web views with OpenGL means a software rasteriser redrawing
// every frame on the processor, which costs far more than drawing without it.
bool has_hardware_gl(const std::string& dri_dir = "/dev/dri");

}  // namespace qv::platform
