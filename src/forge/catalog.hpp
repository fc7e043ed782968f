#pragma once
// What the gateway offers and what it says about a key.
#include <optional>
#include <string>

#include "forge/gateway.hpp"

namespace qv::forge {

// The strings among the elements of an array, in order; anything else gives [].
std::vector<std::string> json_string_list(const json* value);

// GET /models[?output_modalities=<filter>]: a list of ModelInfo records.
ojson list_models(const Gateway& gw, const std::string& api_key, const std::optional<std::string>& output_modality);
// GET /videos/models: a list of VideoModelInfo records.
ojson list_video_models(const Gateway& gw, const std::string& api_key);
// GET /key (without X-Title): the KeyInfo record.
ojson probe_key(const Gateway& gw, const std::string& api_key);

}  // namespace qv::forge
