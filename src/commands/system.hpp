#pragma once
#include <functional>
#include <memory>

#include "platform/sysinfo.hpp"

namespace qv {

// Where monitors get their sampler; tests put a fake one in.
using SamplerFactory = std::function<std::unique_ptr<Sampler>()>;
void set_sampler_factory(SamplerFactory factory);

}  // namespace qv

namespace qv {

// Raises the running monitor's stop flag (host shut-down).
void stop_system_monitor();

}  // namespace qv
