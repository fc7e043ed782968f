#pragma once
#include <functional>
#include <memory>

#include "platform/screen_grab.hpp"
#include "platform/sysinfo.hpp"

namespace qv {

// Where monitors get their sampler; tests put a fake one in.
using SamplerFactory = std::function<std::unique_ptr<Sampler>()>;
void set_sampler_factory(SamplerFactory factory);

// Where screen captures read their pixels; tests put a fake screen in. Nothing: the X server.
using ScreenGrabFactory = std::function<std::unique_ptr<ScreenGrab>()>;
void set_screen_grab_factory(ScreenGrabFactory factory);

}  // namespace qv

namespace qv {

// Raises the running monitor's stop flag (host shut-down).
void stop_system_monitor();

}  // namespace qv
