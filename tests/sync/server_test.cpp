// The sync HTTP server on loopback, and the client round against it and against hostile peers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include <httplib.h>

#include "base/fsutil.hpp"
#include "platform/http.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"
#include "sync/changes.hpp"
#include "sync/node.hpp"
#include "sync/pairing.hpp"
#include "sync/peers.hpp"
#include "sync/round.hpp"
#include "sync/server.hpp"
#include "sync/support.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using synchro::Payload;
using synchro::Record;
using synchro::Vault;

using sync_test::free_port;

// The first and last port are the same, so the server gets this port or none. The short pairing
// delay keeps tests with failed codes fast.
std::unique_ptr<synchro::HttpServer> serve_on_loopback(const fs::path& dir) {
  synchro::ServeOptions o;
  o.host = "127.0.0.1";
  o.first_port = o.last_port = free_port();
  o.pairing_delay = std::chrono::milliseconds(20);
  return synchro::serve(dir, o);
}

http::Response call(const std::string& method, const std::string& url, const std::string& body = "") {
  http::Request r;
  r.method = method;
  r.url = url;
  r.body = body;
  r.connect_timeout = std::chrono::seconds(4);
  r.timeout = std::chrono::seconds(30);
  auto res = http::perform(r);
  // A request that gets no answer is recorded as a failure and gives an empty response, so the
  // caller's own checks fail as well and the test goes on.
  EXPECT_TRUE(res) << url << ": " << (res ? "" : res.error().message());
  return res ? *res : http::Response{};
}

// One device: its own data directory and store.
struct Device {
  // Declared before the store, which is opened inside it, and so destroyed after it.
  testenv::TempDir dir;
  store::Store store = *store::Store::open(dir.path());
  synchro::RoundMemory rounds;  // what this device's rounds carry from one to the next
};

// Runs a real server on the data directory of device a while the test keeps its own open store on
// the same directory. What a test writes through the store is what the server then answers with.
// The server is declared after the device, so it is destroyed before the directory.
class Server : public ::testing::Test {
 protected:
  testenv::Sandbox sandbox;
  Device a;
  Vault vault = Vault::generate();
  std::unique_ptr<synchro::HttpServer> server;
  std::string base;

  void SetUp() override {
    // The device joins the vault whose id goes into vault_url(), since the server answers under
    // that id alone.
    ASSERT_TRUE(synchro::join(a.store, vault));
    server = serve_on_loopback(a.dir.path());
    ASSERT_TRUE(server);
    base = "http://127.0.0.1:" + std::to_string(server->port());
  }
  std::string vault_url() const { return base + "/v1/" + vault.vault_id(); }
};

// Routes compare the path exactly as it was sent: a trailing slash, a longer path or an escaped
// letter is not found, while the query string plays no part. The method does not matter either, so
// a GET on the push route works as a push that applies nothing.
TEST_F(Server, RoutesAnswerExactlyTheirPaths) {
  // The id in the path is compared with its case, so the same id in capitals is a stranger's.
  std::string upper = vault.vault_id();
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string me = synchro::device_id(a.store);
  const std::string hello = synchro::Hello{me}.serialize();
  struct Case {
    std::string method, path;
    long status;
    std::string body;
  } cases[] = {
      {"GET", "/hello", 200, hello},
      {"GET", "/hello?x=1", 200, hello},
      {"POST", "/hello", 200, hello},
      {"GET", "/push", 200, R"({"applied":0})"},
      {"GET", "/hello/", 404, R"({"error":"not found"})"},
      {"GET", "/", 404, R"({"error":"not found"})"},
      {"GET", "", 404, R"({"error":"not found"})"},
      {"GET", "/changes/more", 404, R"({"error":"not found"})"},
      {"GET", "/%68ello", 404, R"({"error":"not found"})"},
      {"GET", "/" + std::string(8000, 'x'), 404, R"({"error":"not found"})"},
  };
  for (const auto& c : cases) {
    auto r = call(c.method, vault_url() + c.path);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
  }
  // Other methods route the same way (a body keeps the library from waiting for one).
  EXPECT_EQ(call("PUT", vault_url() + "/hello", "{}").body, hello);
  // A wrong vault id gets the same answer as a path that does not exist, so a caller cannot tell
  // the two apart.
  for (const std::string& other :
       std::vector<std::string>{"/v1/" + upper + "/hello", "/v1/" + Vault::generate().vault_id() + "/hello", "/x"}) {
    auto r = call("GET", base + other);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":"not found"})");
  }
  // After leaving, everything but pairing is "no vault".
  ASSERT_TRUE(synchro::leave(a.store));
  // The server was not restarted: it notices through the store that the device has left. The URL
  // that worked a moment ago now gets the same answer as any other path.
  for (const std::string& path : std::vector<std::string>{vault_url() + "/hello", base + "/x"}) {
    auto r = call("GET", path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, R"({"error":"no vault"})");
  }
}

// A value that is not a whole number counts as 0, so "4a" returns all the notes instead of those
// after 4. A plus is taken as a sign and not as an escaped space, the first of two values is used,
// and a name that is just a beginning of "since" is ignored.
TEST_F(Server, ChangesReadsSinceFromTheRawQuery) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(a.store.put_note(store::Note::create("n", std::to_string(i), "")));
  auto revs = *a.store.notes_rev_since(0, -1);
  // The cases are relative to the first revision found, so they do not depend on the number at
  // which a new store starts.
  const int64_t first = revs.front().first;
  struct Case {
    std::string query;
    int64_t since;
  } cases[] = {{"", 0},
               {"?since=", 0},
               {"?since=4a", 0},
               {"?since=+" + std::to_string(first + 6), first + 6},
               {"?since=-5", -5},
               {"?x=1&since=" + std::to_string(first + 4) + "&since=" + std::to_string(first + 8), first + 4},
               {"?sinc=3&since=" + std::to_string(first + 2), first + 2}};
  for (const auto& c : cases) {
    auto r = call("GET", vault_url() + "/changes" + c.query);
    ASSERT_EQ(r.status, 200) << c.query;
    auto v = *json::parse(r.body);
    EXPECT_EQ(v.members[0].first, "device");
    auto records = *synchro::read_records(v.find("records"));
    // Counts the notes strictly after the given revision. With revisions 1 to 10, "+7" would leave
    // 8, 9 and 10, which makes three.
    std::size_t expected = 0;
    for (const auto& [rev, n] : revs)
      if (rev > c.since) ++expected;
    EXPECT_EQ(records.size(), expected) << c.query;
    EXPECT_FALSE(v.find("more")->boolean);
  }
}

TEST_F(Server, PushAppliesOnlyOurVaultAndRefusesOversizedBodies) {
  auto note = store::Note::create("pushed", "", "");
  // Holds the note by reference, so a later call seals the note as it is by then. The large push
  // further down relies on this.
  auto push_body = [&](const Vault& with) {
    json::Writer w;
    w.begin_object();
    w.key("device");
    w.string("abcdefabcdef");
    w.key("records");
    synchro::write_records(w, {Record{1, *with.seal(Payload{Payload::Note{note}}.serialize())}});
    w.end_object();
    return w.take();
  };
  // The counter belongs to the process and other tests may have raised it, so the difference is
  // what is checked.
  const uint64_t before = synchro::PUSH_APPLIED.load();
  // Records of another vault and a body that is no JSON get a normal answer with a count of zero,
  // not an error status.
  EXPECT_EQ(call("POST", vault_url() + "/push", push_body(Vault::generate())).body, R"({"applied":0})");
  EXPECT_EQ(call("POST", vault_url() + "/push", "not json").body, R"({"applied":0})");
  EXPECT_EQ(call("POST", vault_url() + "/push", push_body(vault)).body, R"({"applied":1})");
  // The note is sealed anew but has the same content, so there is nothing to write.
  EXPECT_EQ(call("POST", vault_url() + "/push", push_body(vault)).body, R"({"applied":0})");
  EXPECT_EQ(synchro::PUSH_APPLIED.load(), before + 1);

  // A single record may pass the limit of a body of many, alone in its request.
  note.body = std::string(12u << 20, 'x');  // sealed: some 16.3 MiB of Base64
  const std::string lone = push_body(vault);
  ASSERT_GT(lone.size(), synchro::MAX_PUSH_BODY);
  EXPECT_EQ(call("POST", vault_url() + "/push", lone).body, R"({"applied":1})");
  EXPECT_EQ((*a.store.note(note.id))->body, note.body);

  // Over the limit: an error status, whether or not the client waits for the go-ahead, for a
  // body that is not one record (a body past the longest lone record is refused from its head).
  const std::string two = lone.substr(0, lone.size() - 2) + "," + lone.substr(lone.find("[{") + 1);
  EXPECT_EQ(call("POST", vault_url() + "/push", two).status, 413);
  // Spaces hold no record at all, so one byte over the limit is enough for a refusal.
  const std::string huge(synchro::MAX_PUSH_BODY + 1, ' ');
  auto r = call("POST", vault_url() + "/push", huge);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, R"({"error":"body"})");
  // A second client library sends the same body in its own way, so the refusal does not depend on
  // how the first one handles large uploads.
  httplib::Client raw("127.0.0.1", server->port());
  auto r2 = raw.Post(("/v1/" + vault.vault_id() + "/push").c_str(), huge, "application/json");
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->status, 413);
  EXPECT_EQ(r2->get_header_value("Content-Type"), "application/json");
  // The server still answers afterwards.
  EXPECT_EQ(call("GET", vault_url() + "/hello").status, 200);
}

TEST(PeerBaseUrl, AddressesAsTyped) {
  // Spaces and closing slashes are dropped, and port 47910 is added when none is given. The
  // brackets of an IPv6 address separate its own colons from the one before the port.
  struct Case {
    const char* typed;
    const char* url;
  } cases[] = {
      {"192.168.1.5", "http://192.168.1.5:47910"},
      {"192.168.1.5:47912", "http://192.168.1.5:47912"},
      {"  http://box.tail.ts.net//  ", "http://box.tail.ts.net:47910"},
      {"http://10.0.0.2:80/", "http://10.0.0.2:80"},
      {"[fd7a::1]:47911", "http://[fd7a::1]:47911"},
      {"[fd7a::1]", "http://[fd7a::1]:47910"},
      {"host:", "http://host::47910"},
  };
  for (const auto& c : cases) EXPECT_EQ(synchro::peer_base_url(c.typed), c.url) << c.typed;
}

// ---- rounds ----

class Round : public Server {
 protected:
  // Device b shares the vault but runs no server, so a learns of b's changes only when b pushes
  // them.
  Device b;
  void SetUp() override {
    Server::SetUp();
    ASSERT_TRUE(synchro::join(b.store, vault));
  }
  std::string a_address() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

// The 450 notes need three pages of 200, 200 and 50, so one round has to go on until the last
// page.
TEST_F(Round, PullsAndPushesThenFindsNothingNew) {
  for (int i = 0; i < 450; ++i) ASSERT_TRUE(a.store.put_note(store::Note::create("a", std::to_string(i), "")));
  auto mine = store::Note::create("from b", "", "");
  ASSERT_TRUE(b.store.put_note(mine));
  ASSERT_TRUE(synchro::set_manual_peers(b.store, {a_address()}));

  auto first = synchro::sync_round(b.store, {{a_address()}}, b.rounds);  // found twice: tried once
  ASSERT_TRUE(first);
  EXPECT_EQ(first->peers, 1u);
  EXPECT_EQ(first->reached, 1u);
  EXPECT_EQ(first->applied, 450u);
  EXPECT_TRUE(*a.store.note(mine.id));
  // No address is passed this time: the one saved by hand is enough to find the peer. The count of
  // zero shows that the cursor was kept and that b's own note did not come back as a change.
  auto again = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reached, 1u);
  EXPECT_EQ(again->applied, 0u);
  // Cursor and push mark are stored for each pair of device id and address, so marks kept for one
  // peer are not used for another.
  const std::string key = synchro::peer_key(synchro::device_id(a.store), a_address());
  EXPECT_TRUE(b.store.meta("sync_cursor:" + key));
  EXPECT_TRUE(b.store.meta("sync_pushed:" + key));
}

// Four addresses are tried: one where nothing listens, b itself, a server of another vault, and a.
// The first and third are not reached, and neither stops the round, although both come before a in
// the list.
TEST_F(Round, ItselfUnreachableAndForeignPeersCountAsTried) {
  auto self_server = serve_on_loopback(b.dir.path());
  ASSERT_TRUE(self_server);
  const std::string self = "127.0.0.1:" + std::to_string(self_server->port());
  Device stranger;
  ASSERT_TRUE(synchro::join(stranger.store, Vault::generate()));
  auto foreign = serve_on_loopback(stranger.dir.path());
  ASSERT_TRUE(synchro::set_manual_peers(
      b.store, std::vector<std::string>{"127.0.0.1:" + std::to_string(free_port()), self,
                                        "127.0.0.1:" + std::to_string(foreign->port()), a_address()}));
  ASSERT_TRUE(a.store.put_note(store::Note::create("a", "", "")));
  auto r = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->peers, 4u);
  EXPECT_EQ(r->reached, 2u);  // itself (nothing exchanged) and a
  // The note from a arrived in spite of the failures before it.
  EXPECT_EQ(r->applied, 1u);
  // The status counts a, the one other device that answered for the vault.
  EXPECT_EQ(synchro::round_status(*r, "10:00"), "ok 1 1 10:00");

  // Having no vault is an error, whereas a vault without peers is a successful round that had
  // nobody to ask.
  Device lost;
  auto none = synchro::sync_round(lost.store, {}, lost.rounds);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "pas de synchro configurée");
  ASSERT_TRUE(synchro::join(lost.store, vault));
  auto empty = synchro::sync_round(lost.store, {}, lost.rounds);
  EXPECT_EQ(empty->peers, 0u);
}

TEST_F(Round, APictureOverTheSharedPushBodyLeavesADeviceThatOnlyPushes) {
  // A photo stored as PNG, of noise, which does not compress: 20 MB of file, some 36 MB once
  // sealed, more than a push of many records holds.
  images::Image im;
  im.width = 2500;
  im.height = 2000;
  // 2500 x 2000 x 4 gives 20,000,000 bytes of pixels. Base64 inside the payload and again around
  // the sealed text multiply this by 16/9, to about 35.6 million characters.
  im.pixels.resize(static_cast<std::size_t>(im.width) * im.height * 4);
  std::mt19937 rng(3);
  for (auto& px : im.pixels) px = static_cast<uint8_t>(rng());
  auto holder = store::Note::create("holder", "", "");
  ASSERT_TRUE(b.store.put_note(holder));
  auto big = b.store.add_image(holder.id, *images::encode_png(im));
  ASSERT_TRUE(big) << big.error().message();
  // Swapping with an empty vector gives the memory back at once, which clear() need not do; the
  // pixels are not needed again and the steps that follow hold large buffers.
  std::vector<uint8_t>().swap(im.pixels);
  ASSERT_GT(fs::file_size(b.store.image_original_path(big->id)), 20'000'000u);
  auto after = store::Note::create("after the picture", "", "");
  ASSERT_TRUE(b.store.put_note(after));

  // b syncs with its command line only, so a sees nothing from b but what b pushes.
  ASSERT_TRUE(synchro::set_manual_peers(b.store, {a_address()}));
  // A separate process does the round on b's directory while this test still has b's store open,
  // so the results are then read through both stores.
  auto cli = testenv::run({testenv::moravel_exe(), "sync"}, "", {{"MORAVEL_DATA", b.dir.path().string()}});
  EXPECT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(cli.err, "");
  EXPECT_EQ(cli.out, "1 appareil(s) joint(s) sur 1, 0 changement(s) reçu(s)\n");
  // This note was written after the picture, so its arrival shows that the large record did not
  // stop the push.
  EXPECT_TRUE(*a.store.note(after.id));
  EXPECT_EQ(**a.store.image(big->id), **b.store.image(big->id));
  // Compares the original and then the displayed file, choosing the path function through a
  // pointer to member.
  for (const auto& path : {&store::Store::image_original_path, &store::Store::image_path})
    EXPECT_EQ(*fsutil::read_file((a.store.*path)(big->id)), *fsutil::read_file((b.store.*path)(big->id)));
  // Notes and pictures share one sequence of revisions, so the push mark must equal the later of
  // the two last ones: nothing was left out.
  auto revs = *b.store.images_rev_since(0, -1);
  EXPECT_EQ(b.store.meta("sync_pushed:" + synchro::peer_key(synchro::device_id(a.store), a_address())),
            std::to_string(std::max(revs.back().first, b.store.notes_rev_since(0, -1)->back().first)));

  // A round after it sends nothing again and names nothing.
  auto again = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reached, 1u);
  EXPECT_TRUE(again->unsent.empty());
  EXPECT_EQ(synchro::round_status(*again, "10:00"), "ok 1 1 10:00");

  // A picture an earlier version left unsent (its push marks already past it) is offered once more.
  ASSERT_TRUE(b.store.set_image_words(big->id, {"bruit"}));
  const std::string key = synchro::peer_key(synchro::device_id(a.store), a_address());
  const auto drawn = b.store.images_rev_since(0, -1)->back().first;
  ASSERT_TRUE(b.store.set_meta("sync_pushed:" + key, std::to_string(drawn)));
  ASSERT_TRUE(b.store.set_meta("sync_unsent:" + key, std::to_string(drawn)));
  auto offered = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(offered);
  EXPECT_TRUE(offered->unsent.empty());
  // The new words reached a through the unsent mark alone. The mark is then emptied, so the offer
  // is not repeated in each round.
  EXPECT_EQ((*a.store.image(big->id))->words, std::vector<std::string>{"bruit"});
  EXPECT_EQ(b.store.meta("sync_unsent:" + key), "");
}

// A PNG of noise, which does not compress: about 4 bytes a pixel.
std::string noise_png(int w, int h, unsigned seed = 5) {
  images::Image im;
  im.width = w;
  im.height = h;
  im.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  std::mt19937 rng(seed);
  for (auto& px : im.pixels) px = static_cast<uint8_t>(rng());
  return *images::encode_png(im);
}

TEST_F(Round, APictureLargerThanThePeerTakesStaysBehindNamedAndLaterNotesStillArrive) {
  // Both sides keep the same record limit, made small here: a picture of some 160 KB passes it.
  constexpr std::size_t limit = 128u << 10;
  // Replaces the fixture's server with one that has a smaller record limit. From here on
  // a_address() gives the new port, while the base URL made in SetUp still has the old one.
  synchro::ServeOptions o;
  o.host = "127.0.0.1";
  o.first_port = o.last_port = free_port();
  o.record_limit = limit;
  server = synchro::serve(a.dir.path(), o);
  ASSERT_TRUE(server);
  synchro::RoundLimits limits;
  limits.record_limit = limit;

  auto holder = store::Note::create("holder", "", "");
  ASSERT_TRUE(a.store.put_note(holder));
  auto big = a.store.add_image(holder.id, noise_png(200, 200));
  ASSERT_TRUE(big);
  std::vector<store::Note> after;
  // Written after the picture, so they have later revisions and arrive only if the pull gets past
  // it.
  for (int i = 0; i < 5; ++i) {
    after.push_back(store::Note::create("after " + std::to_string(i), "", ""));
    ASSERT_TRUE(a.store.put_note(after.back()));
  }
  // About 284,000 characters, from 160,000 bytes of pixels times 16/9, against a limit of 131,072.
  const auto size = synchro::picture_record_size(*big, fs::file_size(a.store.image_original_path(big->id)));
  ASSERT_GT(size, limit);

  // b only pulls (it has no server): the notes after the picture arrive, the picture is named.
  const std::string a_id = synchro::device_id(a.store);
  const std::string key = synchro::peer_key(a_id, a_address());
  // The first round brings the holder and the five notes, six in all. The second brings nothing,
  // as the cursor is already past the picture, yet it must still name the picture; the same round
  // memory is passed to both.
  for (int round = 0; round < 2; ++round) {
    auto r = synchro::sync_round(b.store, {{a_address()}}, b.rounds, nullptr, limits);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reached, 1u) << round;
    EXPECT_EQ(r->applied, round == 0 ? 6u : 0u);
    EXPECT_TRUE(r->refused.empty());
    EXPECT_EQ(r->behind, (std::vector<synchro::Behind>{{a_address(), a_id, big->id, size}})) << round;
    EXPECT_EQ(synchro::round_status(*r, "10:00"), "ok 1 1 10:00 behind 1 " + big->id);
  }
  for (const auto& n : after) EXPECT_TRUE(*b.store.note(n.id)) << n.title;
  EXPECT_FALSE(*b.store.image(big->id));
  // The cursor stands at the last note, so the picture that was held back does not keep it from
  // moving on.
  EXPECT_EQ(b.store.meta("sync_cursor:" + key), std::to_string(a.store.notes_rev_since(0, -1)->back().first));

  // Once the picture is deleted it travels without its file, and nothing stays behind.
  ASSERT_TRUE(a.store.delete_image(big->id));
  auto gone = synchro::sync_round(b.store, {{a_address()}}, b.rounds, nullptr, limits);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->applied, 1u);
  EXPECT_TRUE(gone->behind.empty());
  EXPECT_TRUE((*b.store.image(big->id))->deleted);
}

TEST_F(Round, APictureTooLargeToPushIsNamedOnlyWhenThePeerLacksIt) {
  // b takes pictures whole from a's changes, but the push bodies b sends are made small here: a
  // picture a gave b cannot go back, and need not; one of b's own cannot go, and is named.
  synchro::RoundLimits limits;
  // Only the push side is made small; the record limit keeps its default, so pictures can still be
  // pulled whole.
  limits.push_body = limits.lone_push_body = 128u << 10;
  auto holder = store::Note::create("holder", "", "");
  ASSERT_TRUE(a.store.put_note(holder));
  auto from_a = a.store.add_image(holder.id, noise_png(200, 200, 1));
  ASSERT_TRUE(from_a);
  for (int round = 0; round < 2; ++round) {
    auto r = synchro::sync_round(b.store, {{a_address()}}, b.rounds, nullptr, limits);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reached, 1u);
    // After the pull b has a picture that it could not push. It came from a, so there is nothing
    // to report, in the first round or in the next.
    EXPECT_TRUE(r->unsent.empty()) << round << ": " << r->unsent.size();
  }
  EXPECT_TRUE(*b.store.image(from_a->id));

  auto own = b.store.add_image(holder.id, noise_png(200, 200, 2));
  ASSERT_TRUE(own);
  auto later = store::Note::create("later", "", "");
  ASSERT_TRUE(b.store.put_note(later));
  for (int round = 0; round < 2; ++round) {
    auto r = synchro::sync_round(b.store, {{a_address()}}, b.rounds, nullptr, limits);
    ASSERT_TRUE(r);
    // The picture made on b exists nowhere else, so it is named again in each round for as long as
    // a lacks it.
    ASSERT_EQ(r->unsent.size(), 1u) << round;
    EXPECT_EQ(r->unsent[0].image_id, own->id);
    EXPECT_EQ(r->unsent[0].size,
              synchro::picture_record_size(*own, fs::file_size(b.store.image_original_path(own->id))));
  }
  // The picture came first in revision order, so the note's arrival shows that the push went on
  // behind it.
  EXPECT_TRUE(*a.store.note(later.id));
  EXPECT_FALSE(*a.store.image(own->id));
}

// A peer under the test's control: it answers whatever the test says.
class FakePeer {
 public:
  // One worker thread means that handlers run one after another. The port is bound before the
  // thread starts, so it is known at once, and the constructor waits until the server runs, so no
  // request or stop can come too early.
  FakePeer() {
    svr.new_task_queue = [] { return new httplib::ThreadPool(1); };
    port = svr.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The server has to be stopped first, because the thread ends only when its listen call returns.
  ~FakePeer() {
    svr.stop();
    thread.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
  httplib::Server svr;
  int port = 0;
  std::thread thread;
};

// Puts the scripted peer in place of a as the one address b knows. Tests change the answers
// between rounds, when no request is under way; the counters are atomic because the server's
// thread raises them while the test reads them.
class HostilePeer : public Round {
 protected:
  FakePeer fake;
  std::atomic<int> hellos{0};
  std::atomic<int> changes_asked{0};
  std::atomic<int> pushes{0};
  std::string hello = synchro::Hello{"feedfeedfeed"}.serialize();
  std::string changes_body = R"({"records":[],"more":false})";
  std::string push_answer = R"({"applied":0})";
  std::atomic<int> push_status{200};
  std::atomic<int> changes_answered{1 << 30};  // later changes requests fail with 500

  void SetUp() override {
    Round::SetUp();
    const std::string prefix = "/v1/" + vault.vault_id();
    fake.svr.Get(prefix + "/hello", [this](const httplib::Request&, httplib::Response& res) {
      ++hellos;
      res.set_content(hello, "application/json");
    });
    fake.svr.Get(prefix + "/changes", [this](const httplib::Request&, httplib::Response& res) {
      // The counter is raised before it is compared, so a limit of 1 answers the first request and
      // fails from the second on. The default is too high to be reached.
      if (++changes_asked > changes_answered) {
        res.status = 500;
        return;
      }
      res.set_content(changes_body, "application/json");
    });
    fake.svr.Post(prefix + "/push", [this](const httplib::Request&, httplib::Response& res) {
      ++pushes;
      res.status = push_status;
      res.set_content(push_answer, "application/json");
    });
    ASSERT_TRUE(synchro::set_manual_peers(b.store, {fake.address()}));
  }
  // The device id here is the one in the scripted greeting, and the two must match or the tests
  // would look at marks that b never wrote.
  std::string fake_key() const { return synchro::peer_key("feedfeedfeed", fake.address()); }
  std::string batch_json(const std::vector<Record>& records, bool more) {
    json::Writer w;
    w.begin_object();
    w.key("records");
    synchro::write_records(w, records);
    w.key("more");
    w.boolean(more);
    w.end_object();
    return w.take();
  }
};

TEST_F(HostilePeer, ForeignRecordsDoNotMoveTheCursorAndAStuckBatchEndsThePull) {
  const Vault other = Vault::generate();
  // A huge revision on a record that b cannot open. Had it moved the cursor, b would never again
  // have asked for the real changes below it.
  auto forged =
      Record{1'000'000'000'000, *other.seal(Payload{Payload::Note{store::Note::create("x", "", "")}}.serialize())};
  changes_body = batch_json({forged}, true);  // the same batch, "more" forever
  auto r = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reached, 1u);
  // The page promises more but does not move the cursor, so asking again would return the same
  // page. The pull ends after one request instead of looping.
  EXPECT_EQ(changes_asked.load(), 1);
  EXPECT_FALSE(b.store.meta("sync_cursor:" + fake_key()));

  // Genuine records that it repeats with "more" set: the cursor moves once, then the pull ends.
  auto real = store::Note::create("real", "", "");
  changes_body = batch_json({Record{7, *vault.seal(Payload{Payload::Note{real}}.serialize())}}, true);
  changes_asked = 0;
  r = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->applied, 1u);
  // The first request moves the cursor to 7 and the second brings the same page without any
  // progress, which ends the pull.
  EXPECT_EQ(changes_asked.load(), 2);
  EXPECT_EQ(b.store.meta("sync_cursor:" + fake_key()), "7");
}

// The flag is already set when the round starts. The peer still counts as known, but not even the
// greeting is sent to it.
TEST_F(HostilePeer, AStoppedRoundSendsNothingMore) {
  std::atomic<bool> stop{true};
  auto r = synchro::sync_round(b.store, {}, b.rounds, &stop);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->peers, 1u);
  EXPECT_EQ(r->reached, 0u);
  EXPECT_EQ(hellos.load(), 0);
}

TEST_F(HostilePeer, GarbageAnswersFailThePeerAndUnreadablePushAnswersKeepTheMark) {
  ASSERT_TRUE(b.store.put_note(store::Note::create("to push", "", "")));
  // Each case replaces one answer and says whether the peer counts as reached and whether the push
  // mark moved. Records that are not a list pass as an empty page, while an unreadable push answer
  // fails the peer and keeps the mark, so the note is offered again. The oversized answers are
  // valid JSON with 2 MiB of padding, so their size is the reason for failing.
  struct Case {
    const char* name;
    std::string hello, changes, push;
    uint64_t reached;
    bool pushed;
  } cases[] = {
      {"hello garbage", "<html>", R"({"records":[],"more":false})", R"({"applied":0})", 0, false},
      {"changes garbage", hello, "\x01\x02", R"({"applied":0})", 0, false},
      {"records not a list", hello, R"({"records":{"rev":1},"more":true})", R"({"applied":1})", 1, true},
      {"push answer text", hello, R"({"records":[]})", "ok", 0, false},
      {"push count not a number", hello, R"({"records":[]})", R"({"applied":"1"})", 0, false},
      {"push count negative", hello, R"({"records":[]})", R"({"applied":-1})", 0, false},
      {"no push wanted", R"({"device":"feedfeedfeed"})", R"({"records":[]})", R"({"applied":1})", 1, false},
      {"hello oversized", R"({"device":"feedfeedfeed","push":true,"pad":")" + std::string(2 << 20, 'x') + "\"}",
       R"({"records":[]})", R"({"applied":1})", 0, false},
      {"push answer oversized", hello, R"({"records":[]})",
       R"({"applied":1,"pad":")" + std::string(2 << 20, 'x') + "\"}", 0, false},
  };
  for (const auto& c : cases) {
    (void)b.store.set_meta("sync_pushed:" + fake_key(), "0");
    // The table copied the usual greeting when it was built, so overwriting the member here does
    // not change the cases that follow.
    hello = c.hello;
    changes_body = c.changes;
    push_answer = c.push;
    pushes = 0;
    auto r = synchro::sync_round(b.store, {}, b.rounds);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->reached, c.reached) << c.name;
    // The mark was set to 0 at the start of the case, so a different value means that this round
    // pushed.
    EXPECT_EQ(b.store.meta("sync_pushed:" + fake_key()) != "0", c.pushed) << c.name;
  }
}

TEST_F(HostilePeer, WhatWasWrittenBeforeThePeerFailedCounts) {
  // A first page of three genuine notes with more to come, then the peer fails (gone in mid-pull).
  std::vector<Record> page;
  for (int i = 1; i <= 3; ++i)
    page.push_back(Record{i, *vault.seal(Payload{Payload::Note{store::Note::create("n", "", "")}}.serialize())});
  changes_body = batch_json(page, true);
  // The first page is served and the request for the second gets status 500.
  changes_answered = 1;
  auto r = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(r);
  // The peer counts as not reached, but the three notes already written are still reported. The
  // cursor was saved with them, so the next round can go on from 3.
  EXPECT_EQ(r->reached, 0u);
  EXPECT_EQ(r->applied, 3u);
  EXPECT_EQ(b.store.meta("sync_cursor:" + fake_key()), "3");
}

TEST_F(HostilePeer, ARecordThePeerRefusesAsTooLargeIsNotSealedOrSentAgain) {
  auto holder = store::Note::create("holder", "", "");
  ASSERT_TRUE(b.store.put_note(holder));
  // Sends the note while the peer still accepts pushes, so the picture is all that is left for the
  // refusals below.
  ASSERT_TRUE(synchro::sync_round(b.store, {}, b.rounds));
  // Then the peer refuses every body as too large: the picture alone is refused once.
  push_status = 413;
  push_answer = R"({"error":"body"})";
  pushes = 0;
  auto pic = b.store.add_image(holder.id, noise_png(8, 8));
  ASSERT_TRUE(pic);
  auto first = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->reached, 1u);
  EXPECT_EQ(pushes.load(), 1);
  ASSERT_EQ(first->unsent.size(), 1u);
  EXPECT_EQ(first->unsent[0].image_id, pic->id);
  // The mark moves past the refused picture, or it would stand in the way of each later change.
  EXPECT_EQ(b.store.meta("sync_pushed:" + fake_key()), std::to_string(b.store.images_rev_since(0, -1)->back().first));

  auto second = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(second);
  // The count is still 1: the second round made no new attempt, yet it names the picture again.
  EXPECT_EQ(pushes.load(), 1);
  ASSERT_EQ(second->unsent.size(), 1u);
  EXPECT_EQ(second->unsent[0].image_id, pic->id);
}

// ---- pairing ----

class Pairing : public Server {
 protected:
  Device b;
  // The spaces imitate an address pasted carelessly; pairing has to trim them before it connects
  // and before it saves the peer.
  std::string address() const { return " 127.0.0.1:" + std::to_string(server->port()) + " "; }
  // Writes the offer straight into a's store, where the running server reads it. The end is an
  // absolute time in milliseconds, so a negative offset makes an offer that has already expired.
  void offer(const std::string& code, int64_t until_offset_ms) {
    ASSERT_TRUE(a.store.set_meta("pair_code", code));
    ASSERT_TRUE(a.store.set_meta("pair_until", std::to_string(store::now_ms() + until_offset_ms)));
  }
};

TEST_F(Pairing, RightCodeOnceGivesTheVaultAndTheServerAsOnlyPeer) {
  offer("123456", 60'000);
  ASSERT_TRUE(synchro::set_manual_peers(b.store, {"10.1.1.1", "10.1.1.2"}));
  // The code is typed with a space and a dash; only its digits count.
  auto ok = synchro::pair_with(b.store, address(), "12 34-56");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(synchro::current(b.store), vault);
  // The two peers set before are gone: the device joins another vault, so the old addresses are
  // replaced by the server it paired with.
  EXPECT_EQ(synchro::manual_peers(b.store), std::vector<std::string>{"127.0.0.1:" + std::to_string(server->port())});
  EXPECT_EQ(a.store.meta("pair_code"), "");
  // The server answered for the vault: known at that address once heard.
  EXPECT_EQ(b.store.meta("sync_answered:" + synchro::device_id(a.store)),
            "127.0.0.1:" + std::to_string(server->port()));

  // The code was used up by b, so a second device gets the same refusal as for a wrong code and is
  // left without a vault.
  Device c;
  auto again = synchro::pair_with(c.store, address(), "123456");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "code de jumelage invalide ou expiré");
  EXPECT_FALSE(synchro::current(c.store));
}

TEST_F(Pairing, ExpiredOrMissingOffersAndNoVaultRefuseWithoutCountingTries) {
  // Each case starts by writing its own offer. The one without a vault has to come last, because
  // leaving lasts and would be the cause of refusal for any case after it.
  struct Case {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"expired", [&] { offer("123456", -1); }},
      {"five digits", [&] { offer("12345", 60'000); }},
      {"no end", [&] { (void)a.store.set_meta("pair_code", "123456"), (void)a.store.set_meta("pair_until", "soon"); }},
      {"no vault", [&] { offer("123456", 60'000), (void)synchro::leave(a.store); }},
  };
  for (const auto& c : cases) {
    c.prepare();
    auto r = synchro::pair_with(b.store, address(), "123456");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), "code de jumelage invalide ou expiré") << c.name;
    // There was no valid offer to guess at, so nothing is counted; the client sees the same
    // message as for a wrong code.
    EXPECT_FALSE(a.store.meta("pair_tries")) << c.name;
  }
}

TEST_F(Pairing, TheFifthFailedTryClosesTheOffer) {
  offer("123456", 60'000);
  for (int i = 1; i <= 5; ++i) {
    if (i == 3) {
      // A body that cannot be read must count as well, or it would be a free attempt.
      EXPECT_EQ(call("POST", base + "/v1/jumeler", "this is no JSON").status, 403);  // counts as a try
    } else {
      EXPECT_FALSE(synchro::pair_with(b.store, address(), "654321"));
    }
    EXPECT_EQ(a.store.meta("pair_tries"), std::to_string(i));
    // The code survives four failures and is emptied by the fifth, after which even the right code
    // is refused.
    EXPECT_EQ(a.store.meta("pair_code"), i < 5 ? "123456" : "");
  }
  auto late = synchro::pair_with(b.store, address(), "123456");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "code de jumelage invalide ou expiré");
}

TEST_F(Pairing, AddressRulesAndRefusalAtOnceForOtherNetworks) {
  struct Case {
    const char* ip;
    bool allowed;
  } cases[] = {{"127.0.0.1", true},
               {"127.200.3.4", true},
               {"100.64.0.1", true},
               {"100.127.255.1", true},
               {"100.128.0.1", false},
               {"100.63.255.255", false},
               {"192.168.1.20", false},
               {"::1", true},
               {"::ffff:127.0.0.1", true},
               {"::ffff:192.168.1.2", false},
               {"fd7a:115c:a1e0::5", true},
               {"fd7a:115c:a1e1::5", false},
               {"", false},
               {"not an ip", false}};
  for (const auto& c : cases) EXPECT_EQ(synchro::pairing_address_allowed(c.ip), c.allowed) << c.ip;

  // The offer is valid and the code is right, so the address is the one reason left for the
  // refusal.
  offer("123456", 60'000);
  httplib::Request req;
  req.remote_addr = "192.168.1.20";
  req.body = R"({"code":"123456"})";
  httplib::Response res;
  // Called without a server, since a test on loopback cannot connect from another network. The
  // long delay would show at once if this path waited.
  synchro::handle_pairing(a.store, req, res, std::chrono::seconds(30));  // no wait on this path
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.body, R"({"erreur":"tailscale","texte":"jumelage seulement par Tailscale"})");
  // A refusal by address neither counts as a try nor closes the offer, so devices on other
  // networks cannot use up the attempts.
  EXPECT_FALSE(a.store.meta("pair_tries"));
  EXPECT_EQ(a.store.meta("pair_code"), "123456");
  // The Arabic digit is dropped along with the letter, the spaces and the dash, because only 0 to
  // 9 count.
  EXPECT_EQ(synchro::digits_only(" 12-a3 4٣5"), "12345");
}

TEST(PairingClient, RefusalsAndUnreachableServers) {
  testenv::Sandbox sandbox;
  Device b;
  FakePeer fake;
  std::string status_body = "not json";
  int status = 403;
  fake.svr.Post("/v1/jumeler", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(status_body, "application/json");
  });
  // A refusal shows the peer's own text when there is one and a general word otherwise. With
  // status 200 the vault code is checked as if typed by hand: a missing one counts 0 characters,
  // and a bad character is reported before the wrong length.
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {403, "not json", "refusé"},
      {403, R"({"texte":"jumelage seulement par Tailscale"})", "jumelage seulement par Tailscale"},
      {200, R"({"appareil":"x"})", "le code doit avoir 24 caractères (il en a 0)"},
      {200, R"({"coffre":"AB!"})", "caractère invalide « ! »"},
  };
  for (const auto& c : cases) {
    status = c.status;
    status_body = c.body;
    auto r = synchro::pair_with(b.store, fake.address(), "123456");
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // None of the failures may leave anything behind, neither a vault nor a list of peers.
  EXPECT_FALSE(synchro::current(b.store));
  EXPECT_FALSE(b.store.meta("sync_peers"));
  auto gone = synchro::pair_with(b.store, "127.0.0.1:" + std::to_string(free_port()), "1");
  ASSERT_FALSE(gone);
  // Only the fixed beginning is compared, because the cause that follows can differ between
  // systems.
  EXPECT_EQ(gone.error().message().rfind("serveur injoignable : ", 0), 0u) << gone.error().message();
}

}  // namespace
