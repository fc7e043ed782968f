#pragma once
// Options of the JavaScript engine in the web processes, which read them from the environment
// they inherit from this process when they start.

namespace qv::platform {

// Garbage collection of the pages: a full collection after every 32 MiB allocated, instead of
// young-generation collections after up to 256 MiB. A terminal taking a flood of output
// allocates hundreds of megabytes a second in objects that live just long enough to be
// promoted to the old generation (each scrolled-off line's cell attributes), so the engine's
// defaults let a page grow by hundreds of megabytes before anything is freed. A page's live
// heap is a few tens of megabytes; marking it once per 32 MiB costs little, and concurrently.
// The engine also collects on a timer while a page allocates even a little; with every
// collection a full one, that timer took a steady one to two percent of a core from an idle
// window with many terminals. It is paced ten times slower: what it leaves is collected at
// the latest after 32 MiB allocated.
// Values the user set in the environment are kept. The ones set here reach only the web
// processes, never a terminal session (see own_env.hpp). Call before any web process starts
// and before other threads exist (it changes the environment).
void set_web_engine_options();

}  // namespace qv::platform
