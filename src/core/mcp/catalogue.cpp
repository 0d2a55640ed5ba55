// The tool catalogue answered to "tools/list": names, descriptions and input schemas.
#include "mcp/mcp.hpp"

namespace mcp {

namespace {

// A property schema: "type", then "default" and "description" when given.
Json prop(std::string_view type, std::optional<Json> default_value = std::nullopt, std::string_view description = {}) {
  Json p = Json::object();
  p["type"] = type;
  // Tests whether a default was given, not its value, so Json(false) is still written out.
  if (default_value) p["default"] = *default_value;
  if (!description.empty()) p["description"] = description;
  return p;
}

// Builds the "properties" object from name and schema pairs; a name given twice keeps the last
// schema.
Json props(std::initializer_list<std::pair<std::string_view, Json>> items) {
  Json o = Json::object();
  for (const auto& [name, schema] : items) o[std::string(name)] = schema;
  return o;
}

}  // namespace

// Builds one catalogue entry, with the arguments described by a JSON Schema under "inputSchema".
// The names in required should also be keys of properties; nothing here checks that.
Json tool(std::string_view name, std::string_view description, Json properties, std::vector<std::string> required) {
  Json schema = Json::object();
  schema["type"] = "object";
  // Anything but an object, null for example, becomes an empty object, so "properties" has the
  // same type for every tool.
  schema["properties"] = properties.is_object() ? std::move(properties) : Json::object();
  // Set even when no argument is required, so the member is then an empty array rather than
  // absent.
  schema["required"] = Json::array();
  for (auto& r : required) schema["required"].push_back(std::move(r));
  Json d = Json::object();
  d["name"] = name;
  d["description"] = description;
  d["inputSchema"] = std::move(schema);
  return d;
}

// Builds the list afresh on each call; handle() puts it under "tools" in its reply. Tool and
// argument names are part of the protocol: narrowing() in mcp.cpp compares some of them and quotes
// others in its error text, so a rename has to be made there too.
Json tools() {
  Json list = Json::array();
  // The defaults here and below only tell the client what to expect; nothing in this function
  // applies them to a call.
  list.push_back(tool("lister_notes",
                      "List notes (most recent first) with id, title, folder, hashtags, dates and a short "
                      "preview. Filter by folder or hashtag.",
                      props({{"dossier", prop("string", std::nullopt, "Folder path")},
                             {"hashtag", prop("string", std::nullopt, "Without #")},
                             {"limite", prop("integer", Json(50))}}),
                      {}));
  list.push_back(tool("chercher_notes", "Full-text search in titles and bodies.",
                      props({{"requete", prop("string")}, {"limite", prop("integer", Json(30))}}), {"requete"}));
  // The secrets flag is announced as false, so showing passwords in clear takes an explicit
  // request.
  list.push_back(tool("lire_note", "Read a whole note by id.",
                      props({{"id", prop("string")},
                             {"reveal_secrets", prop("boolean", Json(false), "Include confirmed passwords in clear")}}),
                      {"id"}));
  // Only the body is required; title and folder may be left out.
  list.push_back(tool("creer_note", "Create a note. Use #hashtags in the body and `- [ ] ` lines for tasks.",
                      props({{"titre", prop("string")}, {"corps", prop("string")}, {"dossier", prop("string")}}),
                      {"corps"}));
  // Only the id is required by the schema, so a client can send just the fields it wants to
  // change, or "ajouter" alone to add text.
  list.push_back(tool("modifier_note", "Edit a note: replace title/body/folder, or append text at the end.",
                      props({{"id", prop("string")},
                             {"titre", prop("string")},
                             {"corps", prop("string")},
                             {"dossier", prop("string")},
                             {"ajouter", prop("string", std::nullopt, "Text appended on a new line")}}),
                      {"id"}));
  list.push_back(tool("supprimer_note", "Move a note to the trash.", props({{"id", prop("string")}}), {"id"}));
  // Its answers supply the note id and line number that cocher_tache asks for.
  list.push_back(tool("lister_taches", "List tasks (`- [ ]` lines) across all notes, with note id and line number.",
                      props({{"inclure_faites", prop("boolean", Json(false))}, {"hashtag", prop("string")}}), {}));
  // With "faite" announced as true, a call giving only the note and the line is meant to check the
  // task; unchecking takes an explicit false.
  list.push_back(
      tool("cocher_tache", "Check or uncheck a task, given its note id and line number (from lister_taches).",
           props({{"note_id", prop("string")}, {"ligne", prop("integer")}, {"faite", prop("boolean", Json(true))}}),
           {"note_id", "ligne"}));
  list.push_back(tool("ajouter_tache",
                      "Add a task to a note (default: the \u00ab T\u00e2ches \u00bb note, created if needed).",
                      props({{"texte", prop("string")}, {"note_id", prop("string")}}), {"texte"}));
  // The last three tools take no arguments: an empty properties object and an empty required list.
  list.push_back(tool("lister_hashtags", "All hashtags with the number of notes using each.", Json::object(), {}));
  list.push_back(tool("lister_dossiers", "All folders with their note counts.", Json::object(), {}));
  list.push_back(tool("statistiques", "Word count, note count and task score.", Json::object(), {}));
  return list;
}

}  // namespace mcp
