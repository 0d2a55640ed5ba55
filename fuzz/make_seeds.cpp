// Writes a seed corpus for each fuzz target into the folder given (one sub-folder a target): a few
// valid inputs made with the program's own writers, so that the fuzzers start from what peers,
// clients and other applications really send.
#include <fstream>
#include <iostream>

#include "common.hpp"
#include "sync/changes.hpp"

#include "base/base64.hpp"
#include "import/export.hpp"
#include "platform/images.hpp"

namespace {

namespace fs = std::filesystem;
// Fills the shared fuzz store with one note and one picture, then turns those same records into
// payloads, a change batch, plain JSON and an export archive, and adds hand-written requests and
// import files beside them. Each input passes through seed, which writes it under this folder, so
// main sets the folder before the first call. The records must be in the store before the batch
// and the archive are built, since both are read from it.
fs::path out_dir;

// Binary mode and the explicit length keep NUL bytes and CRLF pairs as given. A second call with
// the same target and name replaces the file.
void seed(const std::string& target, const std::string& name, std::string_view bytes) {
  fs::create_directories(out_dir / target);
  std::ofstream(out_dir / target / name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes any record with a write(json::Writer&) method. Each call has its own writer, so the result
// is one complete value that can be joined into a list.
std::string json_of(const auto& record) {
  json::Writer w;
  record.write(w);
  return w.take();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds FOLDER\n";
    return 2;
  }
  out_dir = argv[1];
  // The first call also points HOME and the data folders at a temporary place and joins the store
  // to the fixed vault, the one the fuzz targets use too.
  auto& st = fuzz::store();
  const auto& vault = fuzz::vault();

  // A note, and a small picture with a stroke, in the store.
  auto note = store::Note::create("Courses #maison", "- [ ] lait\n- [x] pain\nmot de passe : hunter2", "Perso/Maison");
  (void)st.put_note(note);
  // 4 x 4 pixels at four bytes each: 64 bytes, all 200.
  images::Image im;
  im.width = im.height = 4;
  im.pixels.assign(4 * 4 * 4, 200);
  const std::string png = *images::encode_png(im);
  // The strokes and words are set on the returned record, so the put_image below is what brings
  // them into the store.
  auto info = *st.add_image(note.id, png);
  store::Stroke stroke;
  stroke.points = {{0.5f, 0.5f}, {3.0f, 2.5f}};
  stroke.width = 2;
  info.strokes = {stroke};
  info.words = {"chat", "soleil"};
  (void)st.put_image(info);

  // The second spelling is the same code in lower case with mixed separators and a name after it;
  // the third differs from the first only in its last character.
  seed("vault_code", "normal", vault.code());
  seed("vault_code", "typed", " 2rzm ndfp-rmha\tw527 vgnq 33h5 @ maison ");
  seed("vault_code", "bad", "2RZM-NDFP-RMHA-W527-VGNQ-33HU");

  const std::string note_payload = synchro::Payload{synchro::Payload::Note{note}}.serialize();
  const std::string image_payload = synchro::Payload{synchro::Payload::Image{info, base64::encode(png)}}.serialize();
  seed("payload_apply", "note", note_payload);
  seed("payload_apply", "image", image_payload);

  auto batch = *synchro::changes(st, vault, 0);
  json::Writer changes;
  changes.begin_object();
  changes.key("device");
  changes.string("abcdefabcdef");
  changes.key("records");
  synchro::write_records(changes, batch.records);
  // True rather than false, because the changes_push target starts from false when it compares its
  // two readers: a reader that lost the flag would show.
  changes.key("more");
  changes.boolean(true);
  changes.end_object();
  const std::string changes_body = changes.take();
  seed("sealed_records", "changes", changes_body);
  // An empty batch gives an empty seed instead of an index past the end.
  seed("sealed_records", "blob", batch.records.empty() ? std::string() : batch.records[0].blob);
  seed("sealed_records", "plain", note_payload);
  seed("changes_push", "changes", changes_body);
  seed("changes_push", "push", R"({"device":"abcdefabcdef","records":[{"rev":3,"blob":"AAAA"}]})");
  // Not JSON, so both batch readers refuse it and the target goes on to the request head. The last
  // line is a chunk size with an extension: 1f is 31 bytes.
  seed("changes_push", "head",
       "POST /v1/" + vault.vault_id() +
           "/push HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
           "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n1f;x=y\r\n");

  seed("pairing", "right", R"({"code":"123456"})");
  seed("pairing", "typed", R"({"code":"12 34-56","more":[1,2,{"x":null}]})");
  seed("pairing", "address", "::ffff:100.64.1.2");

  const char* lines[] = {
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{}}})",
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"chercher_notes","arguments":{"requete":"lait","limite":5}}})",
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"creer_note","arguments":{"titre":"t","corps":"- [ ] x #tag","dossier":"a/b"}}})",
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"cocher_tache","arguments":{"note_id":"x","ligne":1}}})",
      R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"lire_note","arguments":{"id":")"
      "x"
      R"(","reveal_secrets":true}}})",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
  };
  // Seven lines, so line0 to line6; the three adjacent literals in the array join into one request
  // with the id "x".
  int k = 0;
  for (const char* l : lines) seed("mcp_line", "line" + std::to_string(k++), l);
  seed("mcp_line", "read",
       R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"lire_note","arguments":{"id":")" + note.id +
           R"("}}})");

  seed("json_records", "note", json_of(note));
  seed("json_records", "image", json_of(info));
  seed("json_records", "stroke", json_of(stroke));
  // The same note twice, so the list also holds a duplicate id.
  seed("json_records", "list", "[" + json_of(note) + "," + json_of(note) + "]");

  // The first byte picks the file name (see import_formats.cpp).
  seed("import_formats", "enex",
       std::string(1, '\0') +
           R"(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE en-export SYSTEM "x"><en-export><note><title>T</title>)"
           R"(<content><![CDATA[<en-note><div>Bonjour <b>toi</b><br/></div><ul><li>un</li></ul></en-note>]]></content>)"
           R"(<created>20240102T030405Z</created><tag>a b</tag></note></en-export>)");
  // Byte 1 picks backup.json. The note's text is itself a JSON document, escaped inside a string.
  seed(
      "import_formats", "standard",
      std::string(1, '\1') +
          R"({"version":"004","items":[{"content_type":"Note","uuid":"1","created_at":"2024-01-02T03:04:05.000Z",)"
          R"("content":{"title":"T","text":"{\"root\":{\"children\":[{\"type\":\"paragraph\",\"children\":[{\"text\":\"x\"}]}]}}","appData":{}}},)"
          R"({"content_type":"Tag","content":{"title":"t","references":[{"uuid":"1"}]}}]})");
  seed("import_formats", "markdown", std::string(1, '\2') + "# Titre\n\n- [ ] tâche\n#tag texte\n");
  seed("import_formats", "export", std::string(1, '\4') + import::Export{}.serialize());
  seed(
      "import_formats", "keep",
      std::string(1, '\5') +
          R"({"title":"K","textContent":"a","isTrashed":false,"isPinned":true,"userEditedTimestampUsec":1700000000000000,)"
          R"("listContent":[{"text":"x","isChecked":true}],"labels":[{"name":"L"}]})");
  seed(
      "import_formats", "simplenote",
      std::string(1, '\6') +
          R"({"activeNotes":[{"id":"a","content":"T\nbody","creationDate":"2024-01-02T03:04:05.000Z","lastModified":"2024-01-02T03:04:05.000Z","tags":["x"]}],"trashedNotes":[]})");

  // Built from the store, so it carries the note and picture put there above; if the build fails,
  // this one seed is left out.
  if (auto archive = import::build_archive(st)) seed("zip_archive", "export", archive->bytes);
  return 0;
}
