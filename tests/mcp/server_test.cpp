// The MCP server as a client drives it: a child "moravel mcp" process fed one line at a time,
// each reply awaited before the next request, while another process writes the same store.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/mcp.hpp"
#include "store/redact.hpp"
#include "store/secrets.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

// POSIX leaves the declaration of `environ` to the program. Child hands it to posix_spawn, so a
// child runs with whatever environment this process has at that moment.
extern char** environ;

namespace {

using Json = nlohmann::ordered_json;

// A child process with its standard input, output and error on pipes, for a conversation.
class Child {
 public:
  // close_stdout: the reading end of its standard output is closed at once (a client that left).
  explicit Child(const std::vector<std::string>& argv, bool close_stdout = false) {
    // Without this, a write to a child that has already ended would kill the whole test program.
    // With it the write fails with EPIPE and send_bytes gives up. An ignored signal stays ignored
    // across exec, so the child starts with the same setting.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the pipe ends from leaking into children. A child holding a copy of the
    // writing end of its own input, or of a sibling's as in two_clients, would keep that input
    // open, and close_input() would no longer end it. The duplicates made on 0, 1 and 2 do not
    // carry the flag, so they survive the exec.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> args;
    // posix_spawn wants an array of `char*` closed by a null pointer but does not modify the
    // strings, hence the cast. The pointers borrow from `argv`, which outlives the call.
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // There is no PATH search here: the first argument must be a path, which is why some tests
    // start `/usr/bin/env` or `/usr/bin/prlimit`. Failure comes back as a non-zero return value,
    // not through errno.
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    // The child has its own copies by now. If this process kept `out[1]` or `err[1]`, reading the
    // other ends would never reach end of file, and wait() would hang.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // With no reader left, the child's writes to its standard output fail. The -1 tells wait() and
    // the destructor that there is nothing to read or close.
    if (close_stdout) {
      close(out_);
      out_ = -1;
    }
  }
  // Cleans up when a test leaves early through a failed ASSERT or an exception. After wait()
  // `pid_` is -1 and the kill is skipped; the guard matters, since kill with -1 addresses every
  // process the user may signal. The waitpid reaps the killed child so that no zombie stays
  // behind.
  ~Child() {
    close_input();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Adds the line break itself, so `line` comes without one. Text with breaks inside goes out as
  // several lines, which ManyLinesAtOnceAndLinesLongerThanOneRead relies on.
  void send(const std::string& line) { send_bytes(line + "\n"); }
  void send_bytes(std::string_view bytes) {
    std::size_t done = 0;
    // A pipe may take fewer bytes than offered, so the rest is offered again. The write blocks
    // while the pipe is full: input larger than the pipe needs a thread of its own while another
    // reads the replies. A failed write returns silently, and the loss shows later as a missing
    // reply or in the exit status.
    while (done < bytes.size()) {
      ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // The next line of its standard output without its "\n"; none at end of output or after 20 s.
  std::optional<std::string> read_line() {
    // Fixed once for the whole call, so output that trickles in without a line break cannot extend
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // Bytes already read are searched first, because one read can bring several lines; those
      // after the first wait here for the next calls. A partial line also stays in `pending_` when
      // the time runs out or the output ends, and leftover_output() then shows it.
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, and the check of `left` above decides
      // whether to stop. When the child closes its output poll reports that too, and the read
      // below then returns 0.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Sends one request and returns its reply line.
  std::string call(const std::string& request) {
    // Strictly one request, one reply: for a message that gets no answer use send(), or this waits
    // the full 20 seconds. A missing reply is recorded as a failure and returned as an empty
    // string, because ASSERT cannot be used in a function that returns a value.
    send(request);
    auto line = read_line();
    EXPECT_TRUE(line.has_value()) << "no reply to " << request;
    return line.value_or("");
  }
  // May be called repeatedly: wait() closes the input and the destructor asks again. Setting -1
  // prevents a second close of a number that the system may have given to another file since.
  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Ends input, collects what is left and the exit status (-1 after a signal).
  int wait() {
    // The order matters. Ending the input lets the server finish; both outputs are then read to
    // their end before waitpid, as a child blocked on a full pipe would not exit. Standard error
    // is read after standard output has ended, so until then what the child writes there has to
    // fit in the pipe.
    close_input();
    if (out_ >= 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(out_, buf, sizeof buf)) > 0) pending_.append(buf, static_cast<std::size_t>(n));
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(err_, buf, sizeof buf)) > 0) stderr_.append(buf, static_cast<std::size_t>(n));
    int st = 0;
    waitpid(pid_, &st, 0);
    // The process is reaped and its number may be reused, so the destructor must not signal it any
    // more.
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // After wait(), this is everything the child wrote that read_line() did not hand out. Empty
  // means that it printed nothing beyond the lines already read.
  const std::string& leftover_output() const { return pending_; }
  // Filled by wait() and empty before it. In `EXPECT_EQ(mcp.wait(), 0) << mcp.error_output()` the
  // wait runs first, so the message has the text.
  const std::string& error_output() const { return stderr_; }

 private:
  pid_t pid_ = -1;
  // The ends this process keeps: it writes to `in_` and reads from the other two. -1 means not
  // open, or already closed.
  int in_ = -1, out_ = -1, err_ = -1;
  // `pending_` holds output read from the child but not yet returned as a line; `stderr_` is what
  // wait() collected.
  std::string pending_, stderr_;
};

// The tool's value of a successful tools/call reply line (and checks the reply's frame).
Json tool_value(const std::string& line, int id) {
  // There are two layers of JSON: the reply line, and inside its `text` string the tool's own
  // value, parsed a second time. A successful result has no `isError` key at all, rather than one
  // set to false. A reply without a result leaves `text` null, and the conversion to a string then
  // throws, which gtest reports as a failure.
  Json reply = Json::parse(line);
  EXPECT_EQ(reply["jsonrpc"], "2.0");
  EXPECT_EQ(reply["id"], id);
  EXPECT_FALSE(reply["result"].contains("isError")) << line;
  const auto& text = reply["result"]["content"][0]["text"];
  Json value = Json::parse(text.get<std::string>());
  // The text is the value pretty-printed with two spaces.
  EXPECT_EQ(text.get<std::string>(), value.dump(2));
  return value;
}

// Builds the request as JSON and dumps it compactly. The dump escapes line breaks inside the
// arguments, so a note body of several lines still travels as one line of input.
std::string call_line(int id, const std::string& tool, const Json& args) {
  Json req = {
      {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}};
  return req.dump();
}

// Pasted as it stands between quotes by initialize_reply() and compared byte for byte. The text
// must therefore hold no quote, backslash or line break, which JSON would have to escape.
const std::string kInstructions =
    "Moravel is the user's notes and tasks app. Notes are Markdown-ish text with #hashtags and folders; "
    "tasks are `- [ ]` / `- [x]` lines inside notes. Use the tools to search, read, create and edit notes "
    "and tasks. Passwords the user marked as such are redacted unless reveal_secrets is set.";

// `id` is JSON text and goes in without quotes: "0" gives `"id":0`, and a string id would have to
// bring its own quotes. `version` is put between quotes here.
std::string initialize_reply(const std::string& id, const std::string& version) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"protocolVersion":")" + version +
         R"(","capabilities":{"tools":{}},"serverInfo":{"name":"moravel","version":"0.1.0"},"instructions":")" +
         kInstructions + R"("}})";
}

// Compared with the server's reply as text, so the order of keys, the spacing and the wording of
// descriptions all count, not just the meaning. The adjacent literals join into one line without
// breaks; each tool but the last ends with its comma.
const std::string kToolsList =
    R"({"tools":[)"
    R"({"name":"lister_notes","description":"List notes (most recent first) with id, title, folder, hashtags, dates and a short preview. Filter by folder or hashtag.","inputSchema":{"type":"object","properties":{"dossier":{"type":"string","description":"Folder path"},"hashtag":{"type":"string","description":"Without #"},"limite":{"type":"integer","default":50}},"required":[]}},)"
    R"({"name":"chercher_notes","description":"Full-text search in titles and bodies.","inputSchema":{"type":"object","properties":{"requete":{"type":"string"},"limite":{"type":"integer","default":30}},"required":["requete"]}},)"
    R"({"name":"lire_note","description":"Read a whole note by id.","inputSchema":{"type":"object","properties":{"id":{"type":"string"},"reveal_secrets":{"type":"boolean","default":false,"description":"Include confirmed passwords in clear"}},"required":["id"]}},)"
    R"({"name":"creer_note","description":"Create a note. Use #hashtags in the body and `- [ ] ` lines for tasks.","inputSchema":{"type":"object","properties":{"titre":{"type":"string"},"corps":{"type":"string"},"dossier":{"type":"string"}},"required":["corps"]}},)"
    R"({"name":"modifier_note","description":"Edit a note: replace title/body/folder, or append text at the end.","inputSchema":{"type":"object","properties":{"id":{"type":"string"},"titre":{"type":"string"},"corps":{"type":"string"},"dossier":{"type":"string"},"ajouter":{"type":"string","description":"Text appended on a new line"}},"required":["id"]}},)"
    R"({"name":"supprimer_note","description":"Move a note to the trash.","inputSchema":{"type":"object","properties":{"id":{"type":"string"}},"required":["id"]}},)"
    R"({"name":"lister_taches","description":"List tasks (`- [ ]` lines) across all notes, with note id and line number.","inputSchema":{"type":"object","properties":{"inclure_faites":{"type":"boolean","default":false},"hashtag":{"type":"string"}},"required":[]}},)"
    R"({"name":"cocher_tache","description":"Check or uncheck a task, given its note id and line number (from lister_taches).","inputSchema":{"type":"object","properties":{"note_id":{"type":"string"},"ligne":{"type":"integer"},"faite":{"type":"boolean","default":true}},"required":["note_id","ligne"]}},)"
    R"({"name":"ajouter_tache","description":"Add a task to a note (default: the « Tâches » note, created if needed).","inputSchema":{"type":"object","properties":{"texte":{"type":"string"},"note_id":{"type":"string"}},"required":["texte"]}},)"
    R"({"name":"lister_hashtags","description":"All hashtags with the number of notes using each.","inputSchema":{"type":"object","properties":{},"required":[]}},)"
    R"({"name":"lister_dossiers","description":"All folders with their note counts.","inputSchema":{"type":"object","properties":{},"required":[]}},)"
    R"({"name":"statistiques","description":"Word count, note count and task score.","inputSchema":{"type":"object","properties":{},"required":[]}})"
    R"(]})";

// Holds no character that JSON escapes, so searching a dumped reply for it finds it if it is there
// in clear.
const std::string kPassword = "Tr0ub4dour&3x";

// Writes notes into the store from this process, next to the server, until stopped.
class Writer {
 public:
  // The thread opens a store of its own on the folder instead of sharing one with the test. `dir`
  // is captured by value because the thread outlives the constructor's argument. If the store does
  // not open, the thread ends and the count stays 0, which the test's check on stop() reports.
  explicit Writer(const std::filesystem::path& dir)
      : thread_([this, dir] {
          auto st = store::Store::open(dir);
          if (!st) return;
          for (int i = 0; !stop_; ++i) {
            auto n = store::Note::create("bruit " + std::to_string(i), "#bruit\n- [ ] t" + std::to_string(i), "bruit");
            if (st->put_note(n)) ++written_;
            // Notes 0, 3, 6 and so on are deleted right after being written, so the server meets
            // deletions as well as additions. The failure of a single delete is of no interest to
            // the tests.
            if (i % 3 == 0) (void)st->delete_note(n.id);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~Writer() { stop(); }
  // Safe to call twice: after the first join the thread is no longer joinable, and the destructor
  // comes through here again. The count is read after the join, so it is final.
  int stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return written_;
  }

 private:
  // Both counters must stay declared before `thread_`: members are initialised in order of
  // declaration, and the thread uses them as soon as it starts.
  std::atomic<bool> stop_{false};
  std::atomic<int> written_{0};
  std::thread thread_;
};

// While the writer runs, the store gains and loses notes at unpredictable moments. Every
// expectation here therefore filters by a folder, tag, text or id that the writer does not use,
// looks for one entry in a list, or checks a lower bound.
TEST(McpServer, ClientSessionOverEveryToolWhileAnotherProcessWrites) {
  testenv::Sandbox sandbox;
  // A note whose confirmed password shows in its body, its title made from the body and a task.
  std::string secret_id;
  {
    // This store lives in a block of its own, so it is closed before the writer and the server
    // open theirs.
    auto st = store::Store::open(sandbox.data());
    ASSERT_TRUE(st) << st.error().full();
    auto n = store::Note::create("", kPassword + " pour la banque\n- [ ] changer " + kPassword + " #coffre", "");
    bool detected = false;
    for (const auto& c : secrets::detect(n.body))
      if (c.value == kPassword && c.kind == secrets::CredentialKind::Secret) detected = true;
    ASSERT_TRUE(detected) << "fixture: the detector must find the password";
    // Confirmation is kept as a fingerprint in `secrets.yes`. It is this entry that makes the
    // server mask the password in the later calls.
    n.secrets.yes.push_back(secrets::fingerprint(kPassword));
    ASSERT_TRUE(st->put_note(n));
    secret_id = n.id;
  }
  Writer writer(sandbox.data());
  Child mcp({testenv::moravel_exe(), "mcp"});

  std::vector<std::string> replies;
  // Keeps each reply for the check near the end that every line is compact JSON. Requests sent
  // through `mcp.call` directly would escape that check.
  auto call = [&](const std::string& request) {
    replies.push_back(mcp.call(request));
    return replies.back();
  };

  EXPECT_EQ(
      call(
          R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"),
      initialize_reply("0", "2025-06-18"));
  // A notification has no id and gets no reply, hence send() and not call(). If the server did
  // answer it, the next call would read that answer and its comparison would fail.
  mcp.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"),
            R"({"jsonrpc":"2.0","id":1,"result":)" + kToolsList + "}");

  Json created = tool_value(
      call(call_line(
          2, "creer_note",
          {{"titre", "Plan MCP"}, {"corps", "Idées #ProjetMcp\n- [ ] écrire le client"}, {"dossier", "projets/mcp"}})),
      2);
  // An ASSERT, because the id taken from this reply is used by most of what follows.
  ASSERT_TRUE(created["ok"].get<bool>());
  const std::string id = created["id"];
  EXPECT_EQ(created.dump(), R"({"id":")" + id + R"(","ok":true})");

  Json appended = tool_value(call(call_line(3, "modifier_note", {{"id", id}, {"ajouter", "- [ ] relire"}})), 3);
  EXPECT_EQ(appended.dump(), R"({"id":")" + id + R"(","ok":true})");

  Json read = tool_value(call(call_line(4, "lire_note", {{"id", id}})), 4);
  EXPECT_EQ(read["titre"], "Plan MCP");
  EXPECT_EQ(read["dossier"], "projets/mcp");
  // The appended text starts a line of its own: the body ended in "écrire le client" without a
  // break, and one was put in before "- [ ] relire".
  EXPECT_EQ(read["corps"], "Idées #ProjetMcp\n- [ ] écrire le client\n- [ ] relire");
  // Hashtags come back without "#" and in lower case: "#ProjetMcp" is listed as "projetmcp".
  EXPECT_EQ(read["hashtags"], Json::array({"projetmcp"}));

  // Asking for "projets" also finds the note filed in "projets/mcp", so the filter takes in
  // subfolders. The writer's notes are in "bruit", which is why exactly one is expected.
  Json listed = tool_value(call(call_line(5, "lister_notes", {{"dossier", "projets"}})), 5);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["titre"], "Plan MCP");
  // The preview puts the body on one line: each line break became a space.
  EXPECT_EQ(listed[0]["apercu"], "Idées #ProjetMcp - [ ] écrire le client - [ ] relire");

  // The capitals, the accented É among them, check that the search ignores case beyond ASCII.
  Json found = tool_value(call(call_line(6, "chercher_notes", {{"requete", "ÉCRIRE LE CLIENT"}})), 6);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["id"], id);

  Json tasks = tool_value(call(call_line(7, "lister_taches", {{"hashtag", "#projetmcp"}})), 7);
  EXPECT_EQ(tasks.dump(), R"([{"note_id":")" + id +
                              R"(","note":"Plan MCP","ligne":1,"texte":"écrire le client","faite":false},)"
                              R"({"note_id":")" +
                              id + R"(","note":"Plan MCP","ligne":2,"texte":"relire","faite":false}])");

  EXPECT_EQ(tool_value(call(call_line(8, "cocher_tache", {{"note_id", id}, {"ligne", 1}})), 8).dump(),
            R"({"ok":true})");
  EXPECT_EQ(tool_value(call(call_line(9, "lire_note", {{"id", id}})), 9)["corps"],
            "Idées #ProjetMcp\n- [x] écrire le client\n- [ ] relire");

  // With no `note_id` the task goes to the "Tâches" note, which does not exist yet and is created.
  // The spaces around the text are dropped, as the body read back shows.
  Json added = tool_value(call(call_line(10, "ajouter_tache", {{"texte", "  appeler Léa  "}})), 10);
  Json tasks_note = tool_value(call(call_line(11, "lire_note", {{"id", added["note_id"]}})), 11);
  EXPECT_EQ(tasks_note["titre"], "Tâches");
  EXPECT_EQ(tasks_note["corps"], "- [ ] appeler Léa");

  Json tags = tool_value(call(call_line(12, "lister_hashtags", Json::object())), 12);
  bool tag_seen = false;
  // The writer's own tag may be in the list too, so the entry is searched for instead of comparing
  // the whole reply. A wrong count leaves the flag false just as a missing tag does.
  for (const auto& t : tags)
    if (t["hashtag"] == "projetmcp") tag_seen = t["notes"] == 1;
  EXPECT_TRUE(tag_seen) << tags.dump();

  Json folders = tool_value(call(call_line(13, "lister_dossiers", Json::object())), 13);
  bool folder_seen = false;
  for (const auto& f : folders)
    if (f["dossier"] == "projets/mcp") folder_seen = f["notes"] == 1;
  EXPECT_TRUE(folder_seen) << folders.dump();

  Json stats = tool_value(call(call_line(14, "statistiques", Json::object())), 14);
  // At least three: the note with the password, "Plan MCP" and "Tâches". The writer's notes come
  // on top in a number that cannot be foreseen.
  EXPECT_GE(stats["notes"].get<int>(), 3);
  EXPECT_GE(stats["taches"].get<int>(), stats["taches_faites"].get<int>());

  // The confirmed password never leaves in clear: not in the title made from the body, the
  // preview, the body or the task text; only when the client asks for it.
  Json secret_list = tool_value(call(call_line(15, "chercher_notes", {{"requete", "pour la banque"}})), 15);
  ASSERT_EQ(secret_list.size(), 1u);
  // The note has no title, so its first line stands in for one, with the password already masked.
  const std::string masked_title = std::string(store::MASK) + " pour la banque";
  EXPECT_EQ(secret_list[0]["titre"], masked_title);
  EXPECT_EQ(secret_list[0]["apercu"], masked_title + " - [ ] changer " + std::string(store::MASK) + " #coffre");
  Json secret_tasks = tool_value(call(call_line(16, "lister_taches", {{"hashtag", "coffre"}})), 16);
  ASSERT_EQ(secret_tasks.size(), 1u);
  EXPECT_EQ(secret_tasks[0]["note"], masked_title);
  EXPECT_EQ(secret_tasks[0]["texte"], "changer " + std::string(store::MASK) + " #coffre");
  // The string "true" is not the boolean true: the body must stay masked. The next call passes the
  // boolean and gets the password in clear.
  EXPECT_EQ(tool_value(call(call_line(17, "lire_note", {{"id", secret_id}, {"reveal_secrets", "true"}})), 17)["corps"],
            masked_title + "\n- [ ] changer " + std::string(store::MASK) + " #coffre");
  EXPECT_EQ(tool_value(call(call_line(18, "lire_note", {{"id", secret_id}, {"reveal_secrets", true}})), 18)["corps"],
            kPassword + " pour la banque\n- [ ] changer " + kPassword + " #coffre");
  // The limit is far above what the writer can have added, so the note with the password is not
  // cut off the list. The whole value is searched, whatever field the password might turn up in.
  Json all = tool_value(call(call_line(19, "lister_notes", {{"limite", 100000}})), 19);
  EXPECT_EQ(all.dump().find(kPassword), std::string::npos);

  EXPECT_EQ(tool_value(call(call_line(20, "supprimer_note", {{"id", id}})), 20).dump(), R"({"ok":true})");
  // A note in the trash is no longer readable by its id. The failure is a tool error, a `result`
  // with `isError`, and not a JSON-RPC `error`.
  EXPECT_EQ(call(call_line(21, "lire_note", {{"id", id}})),
            R"({"jsonrpc":"2.0","id":21,"result":{"content":[{"type":"text","text":"Erreur : note introuvable : )" +
                id + R"("}],"isError":true}})");

  // A positive count proves that the store really had a second writer during the session. Stopping
  // it here also leaves the store quiet for the checks below.
  EXPECT_GT(writer.stop(), 0);
  // The other process sees what the server wrote.
  auto st = store::Store::open(sandbox.data());
  ASSERT_TRUE(st);
  auto tasks_stored = st->note(added["note_id"].get<std::string>());
  // Two questions in one: whether the read worked, and whether the note exists. The outer result
  // can hold an error, and the optional inside it can be empty.
  ASSERT_TRUE(tasks_stored && *tasks_stored);
  EXPECT_EQ((*tasks_stored)->body, "- [ ] appeler Léa");

  // Every reply is one line of compact JSON, nothing else on standard output.
  for (const auto& line : replies) EXPECT_EQ(Json::parse(line).dump(), line);
  // This has to come before the next two checks, because wait() collects the rest of the output
  // and the error text.
  EXPECT_EQ(mcp.wait(), 0);
  EXPECT_EQ(mcp.leftover_output(), "");
  EXPECT_EQ(mcp.error_output(), "");
}

TEST(McpServer, ConfirmedPasswordInTheUserInfoOfALinkNeverLeavesInClear) {
  testenv::Sandbox sandbox;
  const std::string secret = "Zq9!xT42";
  std::string id;
  {
    auto st = store::Store::open(sandbox.data());
    ASSERT_TRUE(st);
    // The same password stands in two places: between "bob:" and "@" in the link, and after
    // "mdp:". Both must be masked, while the user name, the host and the path around the first
    // stay readable.
    auto n = store::Note::create("Dépôt", "clone https://bob:" + secret + "@exemple.fr/depot.git\nmdp: " + secret, "");
    n.secrets.yes.push_back(secrets::fingerprint(secret));
    ASSERT_TRUE(st->put_note(n));
    id = n.id;
  }
  Child mcp({testenv::moravel_exe(), "mcp"});
  const std::string mask(store::MASK);
  const std::string body = "clone https://bob:" + mask + "@exemple.fr/depot.git\nmdp: " + mask;
  const std::string read_reply = mcp.call(call_line(1, "lire_note", {{"id", id}}));
  EXPECT_EQ(tool_value(read_reply, 1)["corps"], body);
  const std::string search_reply = mcp.call(call_line(2, "chercher_notes", {{"requete", "exemple.fr"}}));
  EXPECT_EQ(tool_value(search_reply, 2)[0]["apercu"],
            "clone https://bob:" + mask + "@exemple.fr/depot.git mdp: " + mask);
  // Searches the raw reply lines, so a leak in a field that the checks above do not look at is
  // caught too.
  for (const auto* line : {&read_reply, &search_reply}) EXPECT_EQ(line->find(secret), std::string::npos) << *line;
  EXPECT_EQ(mcp.wait(), 0) << mcp.error_output();
}

// Two servers on one store, each sending its requests one after the other (each reply awaited)
// while the other does the same; the replies of both, in order.
std::pair<std::vector<std::string>, std::vector<std::string>> two_clients(
    int calls, const std::function<std::string(int client, int i)>& request) {
  Child a({testenv::moravel_exe(), "mcp"});
  Child b({testenv::moravel_exe(), "mcp"});
  // Both are up before either writes, so that their first writes meet.
  a.call(R"({"id":"up","method":"ping"})");
  // A reply to a ping proves that the process has started and is reading; otherwise the first
  // client could finish much of its work before the second is up.
  b.call(R"({"id":"up","method":"ping"})");
  // Each thread appends to its own element, so no lock is needed. They are read after the join.
  std::vector<std::string> replies[2];
  auto drive = [&](Child& c, int client) {
    for (int i = 0; i < calls; ++i) replies[client].push_back(c.call(request(client, i)));
  };
  // Client 1 runs on the new thread and client 0 on this one. `request` is thus called from two
  // threads at once and must not change shared state; the functions passed below just read what
  // they capture.
  std::thread other([&] { drive(b, 1); });
  drive(a, 0);
  other.join();
  EXPECT_EQ(a.wait(), 0) << a.error_output();
  EXPECT_EQ(b.wait(), 0) << b.error_output();
  return {replies[0], replies[1]};
}

// Counts occurrences that do not overlap, going on after the end of each match. `piece` must not
// be empty: the search would find it at the same place for ever.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

TEST(McpServer, TwoServersWritingOneStoreKeepEveryAcknowledgedChange) {
  testenv::Sandbox sandbox;
  constexpr int kCalls = 300;
  // Looks at the raw line, where the tool's value is a string inside JSON: its quotes appear as
  // `\"`, and the space after the colon comes from the pretty-printing. A tool error does not
  // contain this text.
  auto acknowledged = [](const std::vector<std::string>& replies) {
    int ok = 0;
    for (const auto& line : replies)
      if (line.find(R"(\"ok\": true)") != std::string::npos) ++ok;
    return ok;
  };

  // No "Tâches" note yet: both add to the one note that the first of them creates.
  auto [added_a, added_b] = two_clients(kCalls, [](int client, int i) {
    return call_line(i, "ajouter_tache", {{"texte", fmt::format("t{}-{}", client, i)}});
  });
  EXPECT_EQ(acknowledged(added_a) + acknowledged(added_b), 2 * kCalls);
  auto st = store::Store::open(sandbox.data());
  ASSERT_TRUE(st);
  auto notes = st->notes();
  ASSERT_TRUE(notes);
  // Counting both catches two kinds of loss: a second "Tâches" note made by the slower client, and
  // a task overwritten by the other's write. Each task text starts with "t", so 2 x 300 calls must
  // leave 600 matches of "- [ ] t" in one note.
  std::size_t tasks_notes = 0, kept = 0;
  for (const auto& n : *notes)
    if (n.title == "Tâches") {
      ++tasks_notes;
      kept += count_of(n.body, "- [ ] t");
    }
  EXPECT_EQ(tasks_notes, 1u);
  EXPECT_EQ(kept, 2u * kCalls);

  // Appending to one note, and ticking each its own half of the lines of another.
  auto shared = store::Note::create("Journal", "", "");
  std::string lines;
  // 600 lines, "c0" to "c599", so the number in the text is also the line number.
  for (int i = 0; i < 2 * kCalls; ++i) lines += fmt::format("- [ ] c{}\n", i);
  auto ticked = store::Note::create("Cases", lines, "");
  ASSERT_TRUE(st->put_note(shared));
  ASSERT_TRUE(st->put_note(ticked));
  auto [edited_a, edited_b] = two_clients(kCalls, [&](int client, int i) {
    if (i % 2) return call_line(i, "cocher_tache", {{"note_id", ticked.id}, {"ligne", 2 * i + client}});
    return call_line(i, "modifier_note", {{"id", shared.id}, {"ajouter", fmt::format("e{}-{}", client, i)}});
  });
  EXPECT_EQ(acknowledged(edited_a) + acknowledged(edited_b), 2 * kCalls);
  auto journal = st->note(shared.id);
  auto boxes = st->note(ticked.id);
  ASSERT_TRUE(journal && *journal && boxes && *boxes);
  // An entry is recognised by the line break before it. The comparison added to the count is 1
  // when the body begins directly with an entry, which has no break in front, and 0 otherwise.
  EXPECT_EQ(count_of((*journal)->body, "\ne") + (*journal)->body.starts_with("e"), std::size_t{kCalls});
  EXPECT_EQ(count_of((*boxes)->body, "- [x] "), std::size_t{kCalls});
}

// Another notes file moved onto the store's path while the server runs: the next call opens the
// new file, whose note stays and which takes the call's write, and the file stays whole.
TEST(McpServer, NotesFileMovedOntoTheStoreIsOpenedByTheNextCall) {
  testenv::Sandbox sandbox;
  testenv::TempDir elsewhere;
  std::string moved_in_id;
  {
    // Closed at the end of the block, before the file is moved. Closing the last connection lets
    // SQLite bring its write-ahead log back into the main file, the one file the test moves.
    auto st = testenv::open_store(elsewhere.path());
    auto n = store::Note::create("Sauvegarde", "la note du fichier remis en place", "");
    ASSERT_TRUE(st.save_note(n));
    moved_in_id = n.id;
  }
  Child mcp({testenv::moravel_exe(), "mcp"});
  // Thirty writes give the server an open database with changes of its own behind it. None of them
  // may find their way into the file that takes its place.
  for (int i = 0; i < 30; ++i)
    tool_value(mcp.call(call_line(i, "creer_note", {{"titre", fmt::format("avant {}", i)}, {"corps", "x"}})), i);

  // The rename replaces the name in the folder, not the file the server has open: its descriptors
  // still lead to the old one. The server has to notice this itself before it answers the next
  // call.
  std::filesystem::rename(elsewhere.path() / "moravel.db", sandbox.data() / "moravel.db");
  const Json created = tool_value(mcp.call(call_line(100, "creer_note", {{"titre", "après"}, {"corps", "y"}})), 100);
  const Json listed = tool_value(mcp.call(call_line(101, "lister_notes", Json::object())), 101);
  std::vector<std::string> titles;
  for (const auto& n : listed) titles.push_back(n.value("titre", ""));
  // Sorted so that the order of the listing does not matter. Comparison is by bytes, and the
  // capital S comes before the small a. No "avant" title may be left.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Sauvegarde", "après"})) << listed.dump();
  EXPECT_EQ(mcp.wait(), 0);

  auto db = testenv::raw_db(sandbox.data());
  auto check = db.prepare("PRAGMA integrity_check");
  // The check gives a single row "ok" for a sound database and rows describing the damage
  // otherwise. A failed step counts as no row.
  ASSERT_TRUE(check && check->step().value_or(false));
  EXPECT_EQ(check->text(0).value_or(""), "ok");
  auto st = testenv::open_store(sandbox.data());
  EXPECT_TRUE(st.note(moved_in_id).value().has_value());
  EXPECT_TRUE(st.note(created.value("id", "")).value().has_value()) << created.dump();
}

// Every acknowledged write is on the disk before its answer: one sync of the log at least for each
// (strace counts the server's fdatasync calls; without strace the test is skipped).
TEST(McpServer, EveryAcknowledgedWriteIsSyncedBeforeItsAnswer) {
  if (testenv::run({"/bin/sh", "-c", "command -v strace"}).status != 0) GTEST_SKIP() << "no strace";
  testenv::Sandbox sandbox;
  const std::string trace = (sandbox.root() / "trace").string();
  // `env` finds strace on the PATH, which Child itself does not search. `-f` follows threads and
  // children, and `-o` sends the trace to a file, so that the standard output still carries just
  // the server's replies.
  Child mcp({"/usr/bin/env", "strace", "-f", "-qq", "-e", "trace=fdatasync,fsync", "-o", trace, testenv::moravel_exe(),
             "mcp"});
  constexpr int kWrites = 20;
  // Each reply is awaited before the next request, so the server cannot cover several of these
  // writes with one sync.
  for (int i = 0; i < kWrites; ++i)
    tool_value(mcp.call(call_line(i, "ajouter_tache", {{"texte", fmt::format("tâche {}", i)}})), i);
  // The trace is read after the exit, when strace has finished writing it. strace passes on the
  // exit status of the program it ran.
  EXPECT_EQ(mcp.wait(), 0);
  const std::string traced = testenv::read_file(trace);
  int syncs = 0;
  // "sync(" is found in both "fdatasync(" and "fsync(". A call that strace splits in two lines
  // counts once, as the "resumed" half has no bracket right after the name.
  for (std::size_t at = traced.find("sync("); at != std::string::npos; at = traced.find("sync(", at + 1)) ++syncs;
  // A lower bound, because opening the store or a checkpoint may sync as well.
  EXPECT_GE(syncs, kWrites) << traced;
}

// The data folder removed under a running server: each call is answered with that reason, and no
// empty store is made in its place.
TEST(McpServer, AVanishedDataFolderIsSaidAtEachCallAndNotMadeAgain) {
  testenv::Sandbox sandbox;
  Child mcp({testenv::moravel_exe(), "mcp"});
  // A successful write first, so the errors below come from the removal and not from a store that
  // never worked.
  tool_value(mcp.call(call_line(1, "creer_note", {{"titre", "avant"}, {"corps", "x"}})), 1);
  std::filesystem::remove_all(sandbox.data());
  // Calls 2 and 4 write and call 3 reads, so both kinds are refused. Their repetition shows that
  // one failure neither ends the server nor makes it create the folder for the next call.
  for (int i = 2; i < 5; ++i) {
    const Json reply = Json::parse(
        mcp.call(call_line(i, i % 2 ? "lister_notes" : "creer_note", {{"titre", "après"}, {"corps", "y"}})));
    EXPECT_EQ(reply["result"]["isError"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["content"][0]["text"],
              fmt::format("Erreur : the data folder {} is gone", sandbox.data().string()));
  }
  EXPECT_EQ(mcp.wait(), 0);
  // Checked after the exit, so that closing the store is covered as well.
  EXPECT_FALSE(std::filesystem::exists(sandbox.data()));
}

// `input` and `expected` are std::string and not plain pointers because one input contains a NUL
// byte.
struct LineCase {
  const char* name;
  std::string input;     // one line, without its final "\n"
  std::string expected;  // the reply line, empty when none is due
};

TEST(McpServer, EachLineGetsItsExactReply) {
  testenv::Sandbox sandbox;
  const std::string parse_error = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";
  const std::string invalid_request =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}})";
  // The request object itself is one level, so n arrays make a depth of n + 1. nested(126) is 127
  // deep and answered; nested(127) is 128 deep and refused as a parse error.
  auto nested = [](int arrays) {
    return R"({"id":1,"method":"ping","params":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  // Replies are compared as bytes, so the way an id is written counts too. In the NUL case the
  // explicit length of 33 is needed: 24 bytes of request, the NUL and 8 bytes of text. Without it
  // the string would end at the NUL and the case would be an ordinary ping.
  const std::vector<LineCase> cases = {
      {"empty line", "", ""},
      {"spaces", "  \t  ", ""},
      {"not json", "bonjour", parse_error},
      {"trailing text", R"({"id":1} x)", parse_error},
      {"NUL then garbage", std::string("{\"id\":1,\"method\":\"ping\"}\0 garbage", 33), parse_error},
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"string id", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", R"({"jsonrpc":"2.0","id":"a","result":{}})"},
      {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      {"id copied", R"( {"id":{"k":[1,-2,2.5,true]},"method":"ping"} )",
       R"({"jsonrpc":"2.0","id":{"k":[1,-2,2.5,true]},"result":{}})"},
      {"escapes", R"({"id":"a\/b\u00e9\u0001\n","method":"ping"})",
       "{\"jsonrpc\":\"2.0\",\"id\":\"a/b\u00e9\\u0001\\n\",\"result\":{}}"},
      {"crlf", "{\"id\":2,\"method\":\"ping\"}\r", R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      // Numbers the parser reads as doubles go back as they were written, not re-printed.
      {"id beyond 64 bits", R"({"id":18446744073709551616,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":18446744073709551616,"result":{}})"},
      {"id with exponent", R"({"method":"ping", "id" : -1E2})", R"({"jsonrpc":"2.0","id":-1E2,"result":{}})"},
      {"id escaped name, last of two", R"({"id":1,"\u0069d":2.50,"method":"ping","params":{"id":7.0}})",
       R"({"jsonrpc":"2.0","id":2.50,"result":{}})"},
      {"largest unsigned id", R"({"id":18446744073709551615,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      // Values that are no request, batches among them, get one answer with no id.
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
       invalid_request},
      {"empty batch", "[]", invalid_request},
      {"scalar", "42", invalid_request},
      {"text", R"("ping")", invalid_request},
      {"null", "null", invalid_request},
      // A lone half of a surrogate pair is read as U+FFFD; pairs and an escaped backslash stay.
      {"lone high surrogate", R"({"id":4,"method":"ping","params":"a\ud800"})",
       R"({"jsonrpc":"2.0","id":4,"result":{}})"},
      {"lone surrogate in the id", R"({"id":"\uDC00x","method":"ping"})",
       "{\"jsonrpc\":\"2.0\",\"id\":\"\uFFFDx\",\"result\":{}}"},
      {"two high halves", R"({"id":"\ud83d\ud83d\ude00","method":"ping"})",
       "{\"jsonrpc\":\"2.0\",\"id\":\"\uFFFD\U0001F600\",\"result\":{}}"},
      {"escaped backslash", R"({"id":"\\ud800","method":"ping"})", R"({"jsonrpc":"2.0","id":"\\ud800","result":{}})"},
      {"id minus zero", R"({"id":-0,"method":"ping"})", R"({"jsonrpc":"2.0","id":-0,"result":{}})"},
      {"id zero", R"({"id":0,"method":"ping"})", R"({"jsonrpc":"2.0","id":0,"result":{}})"},
      {"initialize without params", R"({"id":3,"method":"initialize"})", initialize_reply("3", "2025-06-18")},
      {"initialize echoes", R"({"id":3,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
       initialize_reply("3", "2024-11-05")},
      {"initialize number version", R"({"id":3,"method":"initialize","params":{"protocolVersion":5}})",
       initialize_reply("3", "2025-06-18")},
      {"method not text", R"({"id":7,"method":5})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"unknown method "}})"},
      {"unknown method", R"({"id":7,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"unknown method resources/list"}})"},
      {"tools/call without params", R"({"id":8,"method":"tools/call"})",
       R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"Erreur : outil inconnu : "}],"isError":true}})"},
      {"tools/call unknown tool", R"({"id":8,"method":"tools/call","params":{"name":"effacer_tout"}})",
       R"({"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"Erreur : outil inconnu : effacer_tout"}],"isError":true}})"},
      {"tools/call empty list", R"({"id":9,"method":"tools/call","params":{"name":"lister_notes","arguments":null}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"[]"}]}})"},
      {"depth 127", nested(126), R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"depth 128", nested(127), parse_error},
      {"brackets inside strings", R"({"id":1,"method":"ping","params":")" + std::string(300, '[') + R"("})",
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
  };
  for (const auto& c : cases) {
    // A new process for each case, so no case depends on what an earlier line left behind in the
    // server.
    auto r = testenv::run({testenv::moravel_exe(), "mcp"}, c.input + "\n");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    // Where no reply is due the output must be wholly empty, without even a line break.
    EXPECT_EQ(r.out, c.expected.empty() ? "" : c.expected + "\n") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// A ping line of exactly `size` bytes.
std::string ping_of_size(int id, std::size_t size) {
  // Doubled braces are fmt's way to write one. The 2 stands for the closing quote and brace: with
  // id 1 the head is 34 bytes, so a size of 1000 takes 964 times "y". `size` must be at least the
  // head plus 2, or the unsigned subtraction wraps round to a huge count.
  std::string head = fmt::format(R"({{"id":{},"method":"ping","params":")", id);
  return head + std::string(size - head.size() - 2, 'y') + "\"}";
}

// What the server answers to the bytes of `input`, run in this process with the given limits.
std::string serve_in_process(const std::filesystem::path& dir, const std::string& input, const mcp::Limits& limits) {
  auto st = store::Store::open(dir);
  EXPECT_TRUE(st) << st.error().full();
  // Three threads take part: one feeds the input, one drains the output, and this one runs the
  // server. With fewer, a full pipe on either side could leave the server and the test waiting for
  // each other.
  int in[2], out[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  std::thread feeder([&] {
    for (std::size_t done = 0; done < input.size();) {
      ssize_t n = write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // Closing the writing end is what tells the server that its input is over, and so what lets
    // serve() return.
    close(in[1]);
  });
  std::string output;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
  });
  auto served = mcp::serve(*st, in[0], out[1], limits);
  EXPECT_TRUE(served) << served.error().full();
  // Must come before `reader.join()`: the reader stops at the end of the output, which comes when
  // this last writing end is closed. `output` is complete once the join returns.
  close(out[1]);
  feeder.join();
  reader.join();
  close(in[0]);
  close(out[0]);
  return output;
}

TEST(McpServer, LineLongerThanTheCapIsAParseErrorAndTheNextLineIsAnswered) {
  testenv::Sandbox sandbox;
  // A cap this low makes the exact boundary cheap to test. The other limits keep their defaults.
  const mcp::Limits limits{.line = 1000};
  const std::string parse_error = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"
                                  "\n";
  const std::string pong = R"({"jsonrpc":"2.0","id":1,"result":{}})"
                           "\n";
  const std::string next = R"({"id":2,"method":"ping"})";
  const std::string next_pong = R"({"jsonrpc":"2.0","id":2,"result":{}})"
                                "\n";
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The cap counts the line without its "\n": 1000 bytes pass, as do 999 and a CR, while 1001 are
  // refused. A line that is too long gives one parse error, even when it spans many reads, ends
  // with the input, or has a bad byte in the part that is dropped. The ping beside it shows that
  // the server finds the next line again.
  const std::vector<Case> cases = {
      {"at the cap", ping_of_size(1, 1000) + "\n" + next + "\n", pong + next_pong},
      {"at the cap with CR", ping_of_size(1, 999) + "\r\n" + next + "\n", pong + next_pong},
      {"one byte over", ping_of_size(1, 1001) + "\n" + next + "\n", parse_error + next_pong},
      {"far over, in many reads", ping_of_size(1, 300'000) + "\n" + next + "\n", parse_error + next_pong},
      {"over, last line without a break", next + "\n" + ping_of_size(1, 1001), next_pong + parse_error},
      {"over, then not UTF-8 in the dropped part", std::string(5000, 'x') + "\xff\n" + next + "\n",
       parse_error + next_pong},
  };
  for (const auto& c : cases) EXPECT_EQ(serve_in_process(sandbox.data(), c.input, limits), c.expected) << c.name;
}

TEST(McpServer, EndlessLineInLittleMemoryIsAParseErrorAndTheNextLineIsAnswered) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow: no such program starts
  // under a 400 MiB limit.
  GTEST_SKIP() << "an address-space limit cannot hold a program built with AddressSanitizer";
#endif
  testenv::Sandbox sandbox;
  // 160 MiB without a line break, to a server whose address space could not hold that line.
  Child mcp({"/usr/bin/prlimit", fmt::format("--as={}", std::size_t{400} << 20), testenv::moravel_exe(), "mcp"});
  std::thread feeder([&] {
    // 1 MiB, sent 160 times. The feeding has a thread of its own, so that the replies can be read
    // while it is still going on.
    const std::string piece(1 << 20, 'x');
    for (int i = 0; i < 160; ++i) mcp.send_bytes(piece);
    // An empty send adds just the line break that ends the long line. The ping after it then
    // starts a line of its own.
    mcp.send("");
    mcp.send(R"({"id":2,"method":"ping"})");
  });
  auto first = mcp.read_line();
  auto second = mcp.read_line();
  // Joined before wait(), which closes the descriptor the feeder writes to.
  feeder.join();
  EXPECT_EQ(first.value_or("<none>"), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})");
  EXPECT_EQ(second.value_or("<none>"), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  EXPECT_EQ(mcp.wait(), 0) << mcp.error_output();
}

TEST(McpServer, AnswerTooLargeForTheClientIsAToolErrorAndTheSessionGoesOn) {
  testenv::Sandbox sandbox;
  // A client closes the session on a message above 10 MiB. This body, escaped in a reply, passes it.
  constexpr std::size_t kClientLimit = std::size_t{10} << 20;
  // The body grows to at least 9.5 MiB, below the 10 MiB limit as stored. Each "ligne\n" is 6
  // bytes but takes 8 in a reply: the break becomes `\n` in the tool's value, and its backslash is
  // escaped again in the reply line. That makes about 13.3 million bytes, above the limit of
  // 10,485,760.
  store::Note big = store::Note::create("Journal", "", "");
  while (big.body.size() < (std::size_t{19} << 19)) big.body += "ligne\n";
  {
    auto st = store::Store::open(sandbox.data());
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->put_note(big));
  }
  Child mcp({testenv::moravel_exe(), "mcp"});
  // Plays the client: the size it checks includes the line break. Too long a line gives a null
  // value and is not parsed, so the checks that follow fail as well.
  auto client_call = [&](const std::string& request) {
    std::string line = mcp.call(request);
    EXPECT_LE(line.size() + 1, kClientLimit) << "the client would close the session here";
    return line.size() + 1 <= kClientLimit ? Json::parse(line) : Json();
  };
  Json refused = client_call(call_line(1, "lire_note", {{"id", big.id}}));
  EXPECT_EQ(refused["result"]["isError"], true);
  std::string text = refused["result"]["content"][0]["text"].get<std::string>();
  EXPECT_TRUE(text.starts_with("Erreur : réponse trop grande (")) << text;
  // The message names the default cap on replies, which is in force because the server is started
  // without other limits.
  EXPECT_NE(text.find(fmt::format("octets, au plus {})", mcp::Limits{}.reply)), std::string::npos) << text;
  // The session goes on.
  Json listed = client_call(call_line(2, "lister_notes", {{"limite", 1}}));
  // The same note can still be listed, since the list carries a short preview and not the body.
  // tool_value() takes a line, hence the dump of the reply already parsed.
  EXPECT_EQ(tool_value(listed.dump(), 2)[0]["id"], big.id);
  EXPECT_EQ(mcp.call(R"({"id":3,"method":"ping"})"), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  EXPECT_EQ(mcp.wait(), 0) << mcp.error_output();
}

TEST(McpServer, LastLineWithoutLineBreakIsAnswered) {
  testenv::Sandbox sandbox;
  // The second ping ends with the input and not with a line break, and must still be answered. The
  // empty line at the start gets no reply.
  auto r =
      testenv::run({testenv::moravel_exe(), "mcp"}, "\n{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

TEST(McpServer, ManyLinesAtOnceAndLinesLongerThanOneRead) {
  testenv::Sandbox sandbox;
  // Thousands of short lines arrive in each read; one line spans several reads.
  std::string input, expected;
  const std::string long_text(200'000, 'x');
  for (int i = 0; i < 6000; ++i) {
    // The long line comes in the middle, so the short ones before and after it show that nothing
    // is lost or reordered around it. At 200,000 characters it is larger than the 65,536-byte pipe
    // usual on Linux.
    if (i == 3000) {
      input += R"({"id":"long","method":"ping","params":")" + long_text + "\"}\n";
      expected += R"({"jsonrpc":"2.0","id":"long","result":{}})"
                  "\n";
    }
    // Mixes the line endings: odd numbers have an empty line before them, and multiples of 3 end
    // in CR LF. Number 3 is thus "\n", the request, "\r\n". Empty lines add nothing to `expected`.
    input += (i % 2 ? "\n" : "") + fmt::format(R"({{"id":{},"method":"ping"}})", i) + (i % 3 ? "\n" : "\r\n");
    expected += fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{{}}}})", i) + "\n";
  }
  // The last number is 5999, no multiple of 3, so its ending is a plain "\n" and removing one
  // character removes all of it.
  input.pop_back();  // send() adds the final line break
  Child mcp({testenv::moravel_exe(), "mcp"});
  // Input is written by a thread of its own, so that neither side waits on a full pipe.
  std::thread feeder([&] { mcp.send(input); });
  std::string out;
  const auto lines = std::count(expected.begin(), expected.end(), '\n');
  for (std::ptrdiff_t i = 0; i < lines; ++i) {
    auto line = mcp.read_line();
    // Stops at the first missing line instead of waiting 20 seconds for each of the others; the
    // comparison below then shows where the output ended.
    if (!line) break;
    out += *line + "\n";
  }
  // Joined before wait(), which closes the input the feeder may still be writing to.
  feeder.join();
  EXPECT_EQ(mcp.wait(), 0) << mcp.error_output();
  EXPECT_EQ(out, expected);
  EXPECT_EQ(mcp.leftover_output(), "");
}

TEST(McpServer, LineThatIsNotUtf8IsAParseErrorAndTheSessionGoesOn) {
  testenv::Sandbox sandbox;
  const std::string parse_error = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"
                                  "\n";
  // Each line breaks UTF-8 in a different way: a byte that cannot occur, a letter cut after its
  // first byte, a surrogate written as three bytes, and a "/" written in two bytes. The bad bytes
  // are inside strings in some cases and outside in others.
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"byte ff in a string", "{\"id\":\"\xff\",\"method\":\"ping\"}"},
      {"a pasted note cut inside a letter",
       "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"creer_note\","
       "\"arguments\":{\"corps\":\"caf\xc3\"}}}"},
      {"an encoded surrogate", "{\"id\":2,\"method\":\"ping\",\"params\":\"\xed\xa0\x80\"}"},
      {"an overlong slash", "{\"id\":2,\"method\":\"ping\"\xc0\xaf}"},
      {"only a bad byte, with CR", "\xfe\r"},
  };
  for (const auto& c : cases) {
    // The bad line stands between two pings. Their replies, in order around a single parse error,
    // show that nothing else was lost or answered twice.
    auto r = testenv::run({testenv::moravel_exe(), "mcp"},
                          "{\"id\":1,\"method\":\"ping\"}\n" + c.line + "\n{\"id\":3,\"method\":\"ping\"}\n");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n" + parse_error +
                         "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n")
        << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
  // The refused note was not written.
  auto st = store::Store::open(sandbox.data());
  ASSERT_TRUE(st);
  auto notes = st->notes();
  ASSERT_TRUE(notes);
  // The cases share this store, and one of them asks for a new note whose text is cut inside a
  // letter. An empty store shows that no part of it was saved.
  EXPECT_TRUE(notes->empty());
}

// The one line says where the store is and why it did not open: the system's or SQLite's reason.
TEST(McpServer, StoreThatCannotOpenStopsBeforeReading) {
  testenv::Sandbox sandbox;
  // A plain file where the data folder should be: the folder cannot be created, so this case fails
  // before SQLite is involved.
  testenv::write_file(sandbox.root() / "not-a-dir", "x");
  const fs::path garbled = sandbox.root() / "garbled";
  // 8192 bytes without the header of a database. The file exists and can be read, so here the
  // reason comes from SQLite.
  testenv::write_file(garbled / "moravel.db", std::string(8192, 'g'));
  const struct {
    fs::path data;
    std::string why;
  } cases[] = {
      {sandbox.root() / "not-a-dir", "creating " + (sandbox.root() / "not-a-dir").string() + ": File exists"},
      {garbled, "file is not a database"},
  };
  for (const auto& c : cases) {
    // The folder is given through `MORAVEL_DATA` for this run alone. The ping on the input must
    // remain unanswered, as the empty output below checks.
    auto r = testenv::run({testenv::moravel_exe(), "mcp"}, "{\"id\":1,\"method\":\"ping\"}\n",
                          {{"MORAVEL_DATA", c.data.string()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("moravel mcp : cannot open the store " + (c.data / "moravel.db").string() + ": "))
        << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    // Exactly one line break: the message is one line, with no second report after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}

// Another program shortens the database file while the server has it open: the next tool call is
// answered with the error and the server goes on; no signal ends it.
TEST(McpServer, ShortenedDatabaseFileIsAnErrorNotASignal) {
  testenv::Sandbox sandbox;
  {
    // 40 notes of 120,000 bytes make a file of more than 4.8 MB, so cutting it to a quarter
    // removes pages that hold notes.
    auto st = testenv::open_store(sandbox.data());
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(st.put_note(store::Note::create("n" + std::to_string(i), std::string(120000, 'a' + i % 26), "")));
  }
  Child mcp({testenv::moravel_exe(), "mcp"});
  mcp.call(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  // A read before the damage shows that the store was working and that the server has the file
  // open.
  EXPECT_EQ(tool_value(mcp.call(call_line(2, "lister_notes", {{"limite", 2}})), 2).size(), 2u);
  // A change of the server's own, still in the write-ahead log, then the shortening.
  tool_value(mcp.call(call_line(3, "creer_note", {{"corps", "written before"}})), 3);
  const auto db = sandbox.data() / "moravel.db";
  // Pages past the new end are gone while the server still counts on them. A program that reads a
  // file through a memory mapping gets SIGBUS in that situation, the signal this test is about.
  std::filesystem::resize_file(db, std::filesystem::file_size(db) / 4);

  // The limit is above the number of notes, so the listing has to go through the ones that were
  // cut off, not just the two read earlier.
  const auto line = mcp.call(call_line(4, "lister_notes", {{"limite", 100}}));
  // An empty line means that the server gave no answer, most likely because it had died; parsing
  // it would throw.
  ASSERT_FALSE(line.empty());
  Json reply = Json::parse(line);
  EXPECT_EQ(reply["result"]["isError"], true) << line;
  EXPECT_TRUE(reply["result"]["content"][0]["text"].get<std::string>().starts_with("Erreur : ")) << line;
  EXPECT_EQ(mcp.wait(), 0) << mcp.error_output();
}

TEST(McpServer, ClosedOutputIsAnErrorNotASignal) {
  testenv::Sandbox sandbox;
  Child mcp({testenv::moravel_exe(), "mcp"}, /*close_stdout=*/true);
  // If the server has already stopped when the second line is sent, send_bytes() gives up quietly,
  // so the test does not depend on timing.
  mcp.send(R"({"id":1,"method":"ping"})");
  mcp.send(R"({"id":2,"method":"ping"})");
  // A status of 1 is an orderly exit with an error; an end by signal would show as -1.
  EXPECT_EQ(mcp.wait(), 1);
  EXPECT_TRUE(mcp.error_output().starts_with("moravel mcp : writing standard output")) << mcp.error_output();
}

}  // namespace
