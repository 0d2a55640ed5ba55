// Search words for a picture: the picture shrunk and re-encoded as PNG, sent with one instruction.
#include <algorithm>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "platform/images.hpp"
#include "remember/remember.hpp"

namespace remember {

namespace {

constexpr int MAX_SIDE = 1568;

// The answer must be one object holding just "mots", a list of strings. describe_image looks up
// that same name in the reply, so the two must change together.
json::Ordered words_schema() {
  json::Ordered item = json::Ordered::object();
  item["type"] = "string";
  json::Ordered mots = json::Ordered::object();
  mots["type"] = "array";
  mots["items"] = std::move(item);
  json::Ordered props = json::Ordered::object();
  props["mots"] = std::move(mots);
  json::Ordered schema = json::Ordered::object();
  schema["type"] = "object";
  schema["properties"] = std::move(props);
  schema["required"] = json::Ordered::array({"mots"});
  schema["additionalProperties"] = false;
  return schema;
}

}  // namespace

Result<std::vector<std::string>> describe_image(std::string_view key, std::string_view bytes, std::string_view title,
                                                std::string_view lang) {
  return describe_image(key, bytes, title, lang, default_endpoint());
}

Result<std::vector<std::string>> describe_image(std::string_view key, std::string_view bytes, std::string_view title,
                                                std::string_view lang, const Endpoint& endpoint) {
  TRY(picture, images::decode(bytes));
  // The larger overload does all the work. The limit bounds the picture's size before encoding,
  // and so the length of the base64 text sent.
  images::Size fit = images::fit_within({picture.width, picture.height}, MAX_SIDE);
  // A picture whose fitted size equals its own skips the resize and keeps its pixels as decoded.
  if (fit.width != picture.width || fit.height != picture.height)
    picture = images::resize(picture, fit.width, fit.height);
  // Encoding happens even without a resize, so the "image/png" declared below holds whatever
  // format the bytes came in.
  TRY(png, images::encode_png(picture));

  std::string prepared(title);
  // The title stands between double quotes in the instruction, and one inside it would close them
  // early: Facture "mars" becomes Facture 'mars'. Nothing else in the title is changed or masked
  // here, so callers pass one that may be sent.
  std::replace(prepared.begin(), prepared.end(), '"', '\'');
  std::string instruction = fmt::format(
      "This picture is in a personal note titled \"{}\". Give 3 to 8 short search words (in {}, lowercase, one or "
      "two words each, no '#') someone would type to find it again: what it shows, the kind of picture "
      "(screenshot, receipt, photo…), the place or app, key readable text. Never include passwords, codes or "
      "personal numbers.",
      prepared, lang == "en" ? "English" : "Canadian French");

  // The JSON is built from the inside out, each finished part being moved into its parent, which
  // spares copies of the long base64 text.
  json::Ordered source = json::Ordered::object();
  source["type"] = "base64";
  source["media_type"] = "image/png";
  source["data"] = base64::encode(png);
  json::Ordered image = json::Ordered::object();
  image["type"] = "image";
  image["source"] = std::move(source);
  json::Ordered text = json::Ordered::object();
  text["type"] = "text";
  text["text"] = std::move(instruction);

  json::Ordered format = json::Ordered::object();
  format["type"] = "json_schema";
  format["schema"] = words_schema();
  json::Ordered output = json::Ordered::object();
  output["effort"] = "low";
  output["format"] = std::move(format);
  json::Ordered message = json::Ordered::object();
  message["role"] = "user";
  // The message content is an array because it carries two blocks, the picture first and then the
  // instruction about it.
  message["content"] = json::Ordered::array();
  message["content"].push_back(std::move(image));
  message["content"].push_back(std::move(text));

  json::Ordered body = json::Ordered::object();
  body["model"] = std::string(MODEL);
  body["max_tokens"] = 2000;
  body["output_config"] = std::move(output);
  body["fallbacks"] = "default";
  body["messages"] = json::Ordered::array();
  body["messages"].push_back(std::move(message));

  // A failed request returns its error here, while the refusals and odd shapes handled below count
  // as success with no words.
  TRY(reply, post_messages(key, body, endpoint));
  std::vector<std::string> words;
  if (reply.refused || !reply.value.is_object()) return words;
  const json::Value* mots = reply.value.find("mots");
  if (!mots || !mots->is_array()) return words;
  for (const auto& w : mots->items) {
    // One entry that is not a string discards the whole list, words already gathered included:
    // ["chat", 3] gives an empty list, not "chat".
    if (!w.is_string()) return std::vector<std::string>{};
    // Words keep the order and spelling of the answer; the count and lowercase form are requested
    // in the instruction, not enforced here.
    words.push_back(w.string);
  }
  return words;
}

}  // namespace remember
