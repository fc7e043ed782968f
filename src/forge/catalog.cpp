/*
 * Asks the gateway for its models, its video models and the standing of a key, and reshapes each
 * JSON answer into flat records with camelCase keys. Each request trims the key first, so a blank
 * one fails before anything is sent, then goes through send and parse_body, which throw on
 * failure. What follows is tolerant: a field that is missing or of the wrong type becomes null,
 * false or an empty list, and a list item without a text id is left out. No state is kept between
 * calls.
 */
#include "forge/catalog.hpp"

#include "vault/entries.hpp"

namespace qv::forge {

namespace {

// The pointer leads into `obj` and is good only while `obj` lives unchanged. A value that is no
// object answers null just as a missing key does, so an answer of any shape can be probed without
// an exception.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

ojson text_or_null(const json* v) { return v && v->is_string() ? ojson(v->get<std::string>()) : ojson(nullptr); }
// Whole numbers become floating point here too: a usage of 5 comes out as 5.0.
ojson number_or_null(const json* v) { return v && v->is_number() ? ojson(v->get<double>()) : ojson(nullptr); }

// The `data` items that are objects with a text `id`; none when the answer has no array.
std::vector<const json*> model_items(const json& answer) {
  // These pointers refer into `answer`, so a caller must keep the parsed answer in a variable
  // while it walks the list.
  std::vector<const json*> out;
  const json* data = member(answer, "data");
  if (!data || !data->is_array()) return out;
  out.reserve(data->size());
  for (const auto& item : *data) {
    const json* id = member(item, "id");
    if (id && id->is_string()) out.push_back(&item);
  }
  return out;
}

// Only for items that model_items let through: the fallback reads `id` unchecked, and `[]` with a
// missing key on a const json is undefined behaviour.
std::string name_or_id(const json& item) {
  const json* name = member(item, "name");
  return name && name->is_string() ? name->get<std::string>() : item["id"].get<std::string>();
}

// A JSON number written as a non-negative whole number (no fraction, no exponent).
bool whole_number(const json& v) { return v.is_number_unsigned(); }

}  // namespace

std::vector<std::string> json_string_list(const json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& e : *value)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// A model list's body, its parsed form and the list built from it, per body byte.
constexpr std::uint32_t kModelListHoldPerByte = 4;

ojson list_models(const Gateway& gw, const std::string& api_key, const std::optional<std::string>& output_modality) {
  Call call;
  call.key = checked_key(api_key);
  call.path = "/models";
  call.max_body = kMaxModelList;
  if (output_modality) {
    // A blank filter counts as none, so no empty query parameter goes out.
    std::string filter = vault::trim_unicode(*output_modality);
    if (!filter.empty()) call.path += "?output_modalities=" + filter;
  }
  call.invalid_key_on_401 = true;
  call.hold_per_byte = kModelListHoldPerByte;
  const http::Response response = send(gw, call);  // its room is held until the list is built
  json answer = parse_body(response);

  ojson out = ojson::array();
  for (const json* item : model_items(answer)) {
    const json* arch = member(*item, "architecture");
    const json* pricing = member(*item, "pricing");
    const json* voices = member(*item, "supported_voices");
    ojson m;
    m["id"] = (*item)["id"];
    m["name"] = name_or_id(*item);
    m["description"] = text_or_null(member(*item, "description"));
    m["inputModalities"] = json_string_list(arch ? member(*arch, "input_modalities") : nullptr);
    m["outputModalities"] = json_string_list(arch ? member(*arch, "output_modalities") : nullptr);
    m["pricingPrompt"] = text_or_null(pricing ? member(*pricing, "prompt") : nullptr);
    m["pricingCompletion"] = text_or_null(pricing ? member(*pricing, "completion") : nullptr);
    m["pricingImage"] = text_or_null(pricing ? member(*pricing, "image") : nullptr);
    m["pricingRequest"] = text_or_null(pricing ? member(*pricing, "request") : nullptr);
    m["pricingAudio"] = text_or_null(pricing ? member(*pricing, "audio") : nullptr);
    // Null means the model gave no voice array, while an empty array stays [], so the two cases
    // remain distinguishable.
    m["supportedVoices"] = voices && voices->is_array() ? ojson(json_string_list(voices)) : ojson(nullptr);
    out.push_back(std::move(m));
  }
  return out;
}

ojson list_video_models(const Gateway& gw, const std::string& api_key) {
  Call call;
  call.key = checked_key(api_key);
  call.path = "/videos/models";
  call.max_body = kMaxModelList;
  call.invalid_key_on_401 = true;
  call.hold_per_byte = kModelListHoldPerByte;
  const http::Response response = send(gw, call);
  json answer = parse_body(response);

  ojson out = ojson::array();
  for (const json* item : model_items(answer)) {
    ojson m;
    m["id"] = (*item)["id"];
    m["name"] = name_or_id(*item);
    m["supportedResolutions"] = json_string_list(member(*item, "supported_resolutions"));
    ojson durations = ojson::array();
    // Only numbers the parser stored as unsigned pass: [5, 2.5, -1, "8", 10] becomes [5, 10].
    if (const json* d = member(*item, "supported_durations"); d && d->is_array()) {
      // Whole numbers beyond 32 bits cannot be a duration in seconds: passed over.
      for (const auto& e : *d)
        if (whole_number(e) && e.get<std::uint64_t>() <= 0xFFFFFFFFull) durations.push_back(e.get<std::uint64_t>());
    }
    m["supportedDurations"] = std::move(durations);
    m["supportedAspectRatios"] = json_string_list(member(*item, "supported_aspect_ratios"));
    m["supportedFrameImages"] = json_string_list(member(*item, "supported_frame_images"));
    const json* audio = member(*item, "generate_audio");
    m["generateAudio"] = audio && audio->is_boolean() && audio->get<bool>();
    // A free JSON object: keys come out in ascending order.
    json skus = json::object();
    // Prices end up as text whatever their JSON type: "0.5" is copied without its quotes, the
    // number 0.5 is dumped as 0.5, and a null entry is dropped. A string must not go through dump,
    // which would add quotes.
    if (const json* s = member(*item, "pricing_skus"); s && s->is_object()) {
      for (const auto& [k, v] : s->items()) {
        if (v.is_null()) continue;
        skus[k] = v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, json::error_handler_t::replace);
      }
    }
    m["pricingSkus"] = skus;
    out.push_back(std::move(m));
  }
  return out;
}

ojson probe_key(const Gateway& gw, const std::string& api_key) {
  Call call;
  call.key = checked_key(api_key);
  call.path = "/key";
  call.title = false;
  call.invalid_key_on_401 = true;
  json answer = parse_body(send(gw, call));

  // The fields may sit under `data` or at the top level. When `data` is there but is no object,
  // the lookups below find nothing and the fields read as null or false.
  const json* selected = &answer;
  if (const json* data = member(answer, "data")) selected = data;
  const json& s = *selected;
  const json* free_tier = member(s, "is_free_tier");
  ojson info;
  // Reached only when the gateway accepted the key; a refusal or transport failure has already
  // thrown, so `ok` is never false here.
  info["ok"] = true;
  info["label"] = text_or_null(member(s, "label"));
  info["usage"] = number_or_null(member(s, "usage"));
  info["limit"] = number_or_null(member(s, "limit"));
  info["limitRemaining"] = number_or_null(member(s, "limit_remaining"));
  info["isFreeTier"] = free_tier && free_tier->is_boolean() && free_tier->get<bool>();
  return info;
}

}  // namespace qv::forge
