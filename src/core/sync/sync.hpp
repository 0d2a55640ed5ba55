#pragma once
// Sync between the user's devices: the vault and its code, sealed change records, the per-device
// HTTP server and the client round, pairing with a server, and the node that runs the server, the
// beacon listener and the sync loop. The wire format is described in doc/sync.md.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "store/records.hpp"

namespace store {
class Store;
}
namespace httplib {
struct Request;
struct Response;
}  // namespace httplib
namespace udp {
class Socket;
}

// The module's namespace is `synchro`: the name `sync` is taken at global scope by the POSIX
// function sync() of <unistd.h>, which most translation units include (gtest, httplib, Qt).
namespace synchro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Vault and vault code

// The 15 secret bytes shared by a group of devices. Key, vault id and beacon id are derived from
// them afresh at each use; the vault travels and is stored only as its 24-symbol code.
class Vault {
 public:
  static constexpr std::size_t SIZE = 15;
  using Secret = std::array<uint8_t, SIZE>;
  using Key = std::array<uint8_t, 32>;

  Vault() = default;
  explicit Vault(const Secret& secret) : secret_(secret) {}

  // A new vault from the system's secure random source; stops the program ("random") when the
  // source fails.
  static Vault generate();
  // Reads a typed code: white space and "-" anywhere are skipped, everything from the first "@"
  // is ignored, lower case is accepted, I/L read as 1 and O as 0. Errors:
  // "caractère invalide « {} »" and "le code doit avoir 24 caractères (il en a {})".
  static Result<Vault> parse(std::string_view text);

  // The normal form: 24 symbols in six groups of four joined by "-".
  std::string code() const;
  // SHA-256 of the key label and the secret: the AES-256-GCM key of seal and open.
  Key key() const;
  // 32 lower-case hex digits naming the vault in sync URLs.
  std::string vault_id() const;
  // 32 lower-case hex digits that beacons of the same vault carry.
  std::string beacon_id() const;
  // Base64 of nonce (12 fresh random bytes), ciphertext and tag; errors "random", "encrypt".
  Result<std::string> seal(std::string_view plaintext) const;
  // The plaintext of a sealed blob; errors: the Base64 decoder's, "short blob" (fewer than 28
  // bytes), "mauvais code" (another vault, or damaged). Never returns partial plaintext.
  Result<std::string> open(std::string_view blob) const;

  const Secret& secret() const { return secret_; }
  bool operator==(const Vault&) const = default;

 private:
  // Opens nonce, ciphertext and tag already decoded (at least 28 bytes).
  Result<std::string> open_bytes(std::string_view bytes) const;
  Secret secret_{};
};

// ---------------------------------------------------------------------------------------------
// Change records and sealed payloads

// One sealed change on the wire: {"rev": sender's revision, "blob": sealed payload}.
struct Record {
  int64_t rev = 0;
  std::string blob;

  bool operator==(const Record&) const = default;
  void write(json::Writer& w) const;
  // Needs "rev" (64-bit integer) and "blob" (text), each once; other members are ignored.
  static Result<Record> read(const json::Value& v);
};

// A device's answer to hello: {"device": its id, "push": whether it takes pushes}.
struct Hello {
  std::string device;
  bool push = true;

  bool operator==(const Hello&) const = default;
  // Compact JSON, "device" first.
  std::string serialize() const;
  // Never fails: "device" is empty unless it is a text, "push" is true only when it is the JSON
  // value true; an answer that is not an object has neither.
  static Hello read(const json::Value& v);
};

// A JSON array of records; none unless it is an array whose every item reads as a record.
std::optional<std::vector<Record>> read_records(const json::Value* v);
// The records as a compact JSON array.
void write_records(json::Writer& w, const std::vector<Record>& records);

// The plaintext inside a blob: a note, a picture with its received file in Base64, or the
// notice of a picture whose record would be larger than the peer takes, sent in its place so
// that the peer's cursor moves past it and it can say what stays behind. A device that knows no
// notice skips it as a record of an unknown kind.
struct Payload {
  struct Note {
    store::Note note;
  };
  struct Image {
    store::ImageInfo info;
    std::string png;  // Base64 of the received file; empty when deleted or unreadable
  };
  struct Withheld {
    std::string image;     // the picture's id
    int64_t modified = 0;  // its modified time
    uint64_t size = 0;     // the length its sealed record would have, in characters
    bool operator==(const Withheld&) const = default;
  };
  std::variant<Note, Image, Withheld> value;

  // Compact JSON, "kind" first.
  std::string serialize() const;
  // Unreadable ("payload") for another kind, a missing member or a known member given twice.
  static Result<Payload> deserialize(std::string_view text);
};

inline constexpr std::size_t BATCH_RECORDS = 200;
inline constexpr std::size_t BATCH_BLOB_CHARS = 8u << 20;

// A picture of a batch that was sent as a notice, its record being larger than the limit.
struct WithheldRecord {
  int64_t rev = 0;
  Payload::Withheld picture;
};

struct Batch {
  std::vector<Record> records;           // ascending rev
  bool more = false;                     // ask again from the last rev
  std::vector<WithheldRecord> withheld;  // the records of `records` that are such notices
};

// The largest sealed record a device sends and takes: a picture's record is about 1.8 times its
// file, so this holds pictures of some 150 MB. A larger one is sent as a notice (Payload::Withheld).
inline constexpr std::size_t MAX_RECORD_BLOB = 256u << 20;
// The longest text a genuine batch can be: the blobs up to the one that crosses 8 MiB, that one
// at its largest, and the JSON around 200 records.
inline constexpr std::size_t MAX_BATCH_TEXT = BATCH_BLOB_CHARS + MAX_RECORD_BLOB + (1u << 20);

// A batch as read from a peer's answer or push body, {"records": [...], "more": bool, ...}.
struct ReceivedBatch {
  // The records, none unless "records" is a list whose every item reads as a Record; "more" is
  // true only when its first occurrence is the JSON value true.
  Batch batch;
  // Set when the text cannot be a genuine batch: more than BATCH_RECORDS records, a record after
  // the blobs passed BATCH_BLOB_CHARS, or a blob over MAX_RECORD_BLOB. The reading then stops
  // where it is, so no more than a genuine batch is ever held; `batch` is left empty.
  std::string refused;
};

// Reads a batch's JSON text as it comes, keeping only its records; a blob over `record_limit`
// is refused. Fails with the JSON reader's message when the text is not one JSON value (a
// refusal comes first).
Result<ReceivedBatch> read_batch(std::istream& in, std::size_t record_limit = MAX_RECORD_BLOB);
Result<ReceivedBatch> read_batch(std::string_view text, std::size_t record_limit = MAX_RECORD_BLOB);

// The local changes after `since`: at most 200 records, stopping after the one whose blob crosses
// 8 MiB in total. A picture whose sealed record would be longer than `record_limit` (told from
// its file's size, before the file is read) goes as a notice instead, and is listed in
// `withheld`. Fails as a whole on a store or sealing error.
Result<Batch> changes(store::Store& store, const Vault& vault, int64_t since,
                      std::size_t record_limit = MAX_RECORD_BLOB);
// The length of the sealed record of a picture whose file has `file_size` bytes.
std::size_t picture_record_size(const store::ImageInfo& info, uint64_t file_size);

// What a batch did: changes applied, and the highest rev among records that opened with the
// vault key (none when no record opened). Only that rev may move a pull cursor.
// What it received of pictures: those that a notice says stay behind (newer than the local copy),
// and the pictures that came whole, with their record's length.
struct Applied {
  uint64_t applied = 0;
  std::optional<int64_t> opened_rev;
  std::vector<Payload::Withheld> withheld;
  std::vector<Payload::Withheld> pictures;
};

// Opens and merges records in order; records that do not open or read are skipped, and so is a
// picture whose id is not UUID text or whose file does not decode. Stops at the first store or
// file error (what was applied before stays applied).
Result<Applied> apply_batch(store::Store& store, const Vault& vault, const std::vector<Record>& records);
// apply_batch's count.
Result<uint64_t> apply_records(store::Store& store, const Vault& vault, const std::vector<Record>& records);

// Writes a picture received from another device or an export archive when its time counts as
// later than the local row's (store::change_time), or settles a different record whose time
// counts the same (store::settle_tie: the local files stay when the local record wins); false
// when nothing was written. `png_base64` is the received file in Base64, or empty to write the
// row only. A record whose id is not UUID text is skipped (false) before any path is built. The
// received file is kept as received; its displayed copy is the same file when the record has no
// strokes, else the strokes drawn over it. The file is checked (without strokes: its PNG
// structure; with strokes: decoded and drawn) before any file is written, so a picture that does
// not decode changes nothing; errors: the Base64 decoder's, "decoding PNG" / "encoding PNG", file
// and store errors.
Result<bool> apply_image(store::Store& store, const store::ImageInfo& info, std::string_view png_base64);
// What applying a received file did: whether it was written, or why its bytes do not decode
// (nothing was written then).
struct ReceivedImage {
  bool applied = false;
  std::optional<Error> undecodable;
};
// The same with the received file's bytes themselves (empty: the row only); only store and file
// errors are errors.
Result<ReceivedImage> apply_image_received(store::Store& store, const store::ImageInfo& info, std::string_view png);

// ---------------------------------------------------------------------------------------------
// Peer list, device id and vault setting

// The configured vault (keychain item, else the former setting "sync_code"); none when missing,
// empty or not a valid code.
std::optional<Vault> current(store::Store& store);
// Stores the vault's code as this device's vault, replacing any earlier one.
Status join(store::Store& store, const Vault& vault);
// Forgets the vault: removes the keychain item and empties "sync_code".
Status leave(store::Store& store);
// "sync_peers" split at ",", spaces and line feeds, trimmed, empties dropped, in stored order.
std::vector<std::string> manual_peers(store::Store& store);
// Stores the addresses joined with "," (unchanged) under "sync_peers".
Status set_manual_peers(store::Store& store, const std::vector<std::string>& peers);
// This device's 12-hex-digit id, made and stored on first use; never fails.
std::string device_id(store::Store& store);

// ---------------------------------------------------------------------------------------------
// Sync HTTP server

inline constexpr uint16_t HTTP_FIRST_PORT = 47910;
inline constexpr uint16_t HTTP_LAST_PORT = 47919;
inline constexpr std::size_t MAX_PUSH_BODY = 16u << 20;

// Changes applied from received pushes since the process started.
inline std::atomic<uint64_t> PUSH_APPLIED{0};

struct ServeOptions {
  std::string host = "0.0.0.0";
  uint16_t first_port = HTTP_FIRST_PORT;
  uint16_t last_port = HTTP_LAST_PORT;
  std::chrono::milliseconds pairing_delay{1000};  // wait before a refused pairing code answers
  std::size_t pairing_per_address = 1;            // pairing requests of one address under way; more get 503
  // Each connection carries one request: its head must be in within head_deadline of the
  // connection; its body may take head_deadline plus one second for every min_body_rate bytes
  // received, and never more than request_deadline from the connection; the answer is written
  // within write_deadline.
  std::chrono::milliseconds head_deadline{3000};
  std::chrono::milliseconds request_deadline{60000};
  std::chrono::milliseconds write_deadline{60000};
  std::size_t min_body_rate = 32u << 10;
  // One remote address holds at most max_per_address connections, the server max_connections.
  // A new connection past either cap takes the place of the oldest one still reading its request
  // (else still writing its answer) of its own address, or, when the server is full, of the
  // address that holds the most, if that is more than its own; else it is closed at once. So is
  // a new connection from an address with max_per_address cut connections whose threads have
  // not ended yet.
  std::size_t max_connections = 64;
  std::size_t max_per_address = 8;
  // Request bodies held at once, being read or waiting for their answer, in bytes. A body is
  // read only for this vault's push path (at most MAX_PUSH_BODY) and the pairing path.
  std::size_t body_budget = 4 * MAX_PUSH_BODY;
  // The longest record a changes answer holds; a picture's longer record goes as a notice.
  std::size_t record_limit = MAX_RECORD_BLOB;
};

// A running sync HTTP server; stopping or destroying it closes the port and joins its thread.
class HttpServer {
 public:
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  uint16_t port() const { return port_; }
  void stop();

  struct Impl;

 private:
  friend std::unique_ptr<HttpServer> serve(const fs::path&, const ServeOptions&);
  HttpServer() = default;
  uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Binds the first free port of the range (SO_REUSEADDR only) and starts the server, which opens
// its own store on `data_dir`. Requests are read concurrently, each under its deadlines, and
// answered one at a time in arrival order, whatever their method and content type; what the head
// already refuses (another path or vault, a push over MAX_PUSH_BODY) is answered before any of
// the body is read. None when no port binds.
std::unique_ptr<HttpServer> serve(const fs::path& data_dir, const ServeOptions& options = {});
// Answers one request with compact JSON and "Content-Type: application/json".
void reply_json(httplib::Response& res, int status, std::string json_text);

// ---------------------------------------------------------------------------------------------
// Sync round (client)

// A change that could not be pushed to a peer: a lone record larger than any push body the peer
// accepts (a very large picture). It is not sealed or sent again, and is named at every round
// until a newer change replaces it; one the peer gave this device itself is not named.
struct Unsent {
  std::string address;   // the peer's address as tried
  std::string device;    // its device id
  std::string image_id;  // the picture, when the record is one
  std::size_t size = 0;  // the sealed record's length in characters
  bool operator==(const Unsent&) const = default;
};

// A peer's answer that no genuine device sends (more records or more text than a batch holds);
// it was not used, and the peer was not reached.
struct RefusedAnswer {
  std::string address;  // the peer's address as tried
  std::string reason;   // "plus de 200 enregistrements", …
};

// An address whose answers opened with the vault key (a hello naming `device`, then changes
// sealed with our key): the address earns that device's trust.
struct Sealed {
  std::string address;
  std::string device;
  bool operator==(const Sealed&) const = default;
};

// A picture that a peer keeps back, its record being larger than this device takes: named at
// every round until this device holds that version or a later one.
struct Behind {
  std::string address;   // the peer's address as tried
  std::string device;    // its device id
  std::string image_id;  // the picture
  uint64_t size = 0;     // its sealed record's length in characters
  bool operator==(const Behind&) const = default;
};

struct RoundCounts {
  uint64_t peers = 0;    // addresses tried
  uint64_t reached = 0;  // peers whose exchange completed
  uint64_t applied = 0;  // changes applied from them
  std::vector<Unsent> unsent;
  std::vector<Behind> behind;
  std::vector<RefusedAnswer> refused;
  std::vector<Sealed> sealed;
  std::vector<std::string> asked;    // addresses whose hello went out
  std::vector<std::string> stalled;  // addresses whose request moved too little for too long
  // The first failure of this device's own store or files (a full disk, say); the peer it
  // happened with is not reached, and the others were still tried.
  std::optional<Error> local_error;
};

// What a round may cost. Every request of the round ends by `round_budget` after its start, and
// none is sent later (a pull resumes from its cursor at the next round); a pull stops after
// `max_pages` requests. A hello unanswered after `hello_timeout` passes the peer over for this
// round; at most `hellos_at_once` are under way. Up to `exchanges_at_once` peers are exchanged
// with at the same time, at most half of them peers not known before. A request that moves
// fewer than `min_rate` bytes a second over `stall_limit` fails its peer, which is then taken
// after every other peer in the following rounds, each of its requests held to the same rate over
// `stalled_limit`, until one of its exchanges completes. At most `unknown_hellos` addresses not
// known before are asked in one round.
struct RoundLimits {
  std::chrono::milliseconds round_budget{60000};
  std::size_t max_pages = 5000;
  std::chrono::milliseconds hello_timeout{5000};
  std::size_t hellos_at_once = 16;
  std::chrono::milliseconds stall_limit{10000};
  std::chrono::milliseconds stalled_limit{2000};
  std::size_t min_rate = 4096;
  std::size_t exchanges_at_once = 8;
  std::size_t unknown_hellos = 48;
  // The longest record taken from a peer's changes (the same limit the peer sends by), and the
  // push body a peer takes.
  std::size_t record_limit = MAX_RECORD_BLOB;
  std::size_t push_body = MAX_PUSH_BODY;
};

// The addresses of a round beyond the typed-in peers, which it reads itself.
struct RoundPeers {
  // Addresses that completed a sealed exchange before: asked first, then the typed-in peers.
  std::vector<std::string> known;
  // Addresses only heard of: asked last, the first `RoundLimits::unknown_hellos` of them.
  std::vector<std::string> unknown;
  // Looked at while the round runs: true when a change came in since the last call. The known
  // and typed-in peers already exchanged with are then exchanged with again, so a change does not
  // wait for the slow peers of the round.
  std::function<bool()> again;
};

// One pass over the known addresses, the manual peers not already listed, then the unknown ones:
// per peer, hello, pull after the stored cursor, push after the stored mark. The hellos go out
// together in that order; each answered peer is then exchanged with on a thread of its own with
// its own connection to the store's directory, in the order the hellos are answered, peers that
// stalled last. Fails only with "pas de synchro configurée" when no vault is configured; a
// failing peer is only not reached. Once `*stop` is set, no further request is sent (the peers
// left count as not reached). Cursors and push marks are kept per device and address
// ("sync_cursor:{key}", "sync_pushed:{key}" with `peer_key`), so what a false device at another
// address answered never holds back the real one.
Result<RoundCounts> sync_round(store::Store& store, const RoundPeers& peers, const std::atomic<bool>* stop = nullptr,
                               const RoundLimits& limits = {});
// "{device}@{host}:{port}": the settings key of one device reached at one address.
std::string peer_key(std::string_view device, std::string_view address);
// "http://host:port" for an address as typed: trimmed, trailing "/" and one leading "http://"
// removed, port 47910 unless the text ends in ":digits".
std::string peer_base_url(std::string_view address);

// ---------------------------------------------------------------------------------------------
// Sync node, beacons and threads

inline constexpr uint16_t BEACON_PORT = 47900;
inline constexpr const char* BEACON_TAG = "moravel1";

// One device's UDP announcement.
struct Beacon {
  std::string c = BEACON_TAG;
  std::string b;    // beacon id of the vault
  std::string d;    // device id
  uint16_t p = 0;   // HTTP port
  bool ch = false;  // sent because of a local change

  std::string serialize() const;
  // "c", "b", "d" (texts) and "p" (0 to 65535) required; "ch" false when absent.
  static std::optional<Beacon> parse(std::string_view bytes);
};

using Clock = std::chrono::steady_clock;

// One address announced for a device.
struct PeerAddress {
  std::string address;  // "ip:port"
  Clock::time_point first_heard;
  Clock::time_point last_heard;
  Clock::time_point last_asked{};  // the clock's epoch until a round asked it
};

// Addresses announced for a device that did not complete a sealed exchange, kept beside the
// trusted one; a newcomer past the bound takes the place of the one heard longest ago among
// those from its own IP, else from the IP that holds the most.
inline constexpr std::size_t MAX_PEER_ADDRESSES = 4;

// A device heard by beacon.
struct PeerSeen {
  // The address that last completed a sealed exchange for it (a hello naming it, then changes
  // that opened with the vault key), else empty. A beacon never replaces it: only another
  // address that completes such an exchange does. It is kept across starts ("sync_trusted:{id}").
  std::string address;
  Clock::time_point last_heard;     // of the trusted address: a beacon naming it, or its exchange
  std::vector<PeerAddress> others;  // the other announced addresses, tried beside it
};

// The state shared by the sync threads and the interface, behind the node's one mutex.
struct NodeState {
  std::string status;
  std::map<std::string, PeerSeen> peers;  // by device id
  uint64_t applied = 0;
  uint16_t http_port = 0;
  bool sync_requested = true;
  uint64_t changes = 0;  // local changes and changed beacons heard, for RoundPeers::again
};

// Notes an address announced for a device (MAX_PEER_ADDRESSES bound); true when it was new.
bool hear_address(PeerSeen& peer, const std::string& address, Clock::time_point now);
// Makes the address the device's trusted one, after it completed a sealed exchange.
void trust_address(PeerSeen& peer, const std::string& address, Clock::time_point now);
// The round's addresses: every trusted one, then the others, those asked longest ago (and then
// heard first) first.
RoundPeers round_peers(const std::map<std::string, PeerSeen>& peers);

// Where beacons go and how often the loop works; tests shorten the times and keep beacons on
// their own network.
struct NodeOptions {
  ServeOptions http;
  std::string beacon_address = "255.255.255.255";  // empty: send no beacons
  uint16_t beacon_port = BEACON_PORT;
  bool listen_beacons = true;
  std::chrono::milliseconds tick{500};
  std::chrono::milliseconds beacon_every{10000};  // a periodic beacon when more has passed
  std::chrono::milliseconds peer_ttl{60000};      // peers heard this long ago are dropped
  std::chrono::milliseconds round_every{20000};   // a round when at least this has passed
};

// The node's status after a round: "err {message}", "local {HH:MM} {cause}" when this device's
// own store or files failed (a full disk; the cause is the innermost message of the first such
// failure), "searching" (no address), or "ok {reached} {peers} {HH:MM}", followed by
// " unsent {count} {picture id}" when pictures could not be sent (the first of them), then by
// " behind {count} {picture id}" when peers keep pictures back that are too large to take.
std::string round_status(const Result<RoundCounts>& counts, std::string_view hhmm);
// Forgets the addresses last heard `ttl` ago or more, and the devices left with none.
void prune_stale_peers(std::map<std::string, PeerSeen>& peers, Clock::time_point now,
                       std::chrono::milliseconds ttl = std::chrono::seconds(60));
// Sends one beacon when a vault is configured; every error is ignored.
void send_beacon(udp::Socket& socket, store::Store& store, uint16_t port, bool changed,
                 const std::string& address = "255.255.255.255", uint16_t beacon_port = BEACON_PORT);

// Handle to the sync machinery: the HTTP server, the beacon listener and the sync loop, each
// with its own store connection. Copies share one state; when the last copy goes, the threads
// are stopped and joined.
class Node {
 public:
  // Starts everything on `data_dir`; never fails (a part that cannot bind is not started).
  static Node start(const fs::path& data_dir, NodeOptions options = {});

  // Empty (no vault), "searching", "ok {reached} {peers} {HH:MM}" or "err {message}".
  std::string status() const;
  // Changes applied by this node's rounds plus those of received pushes.
  uint64_t applied_total() const;
  // Asks for a round at the next tick.
  void sync_now();
  // Announces a local change with one beacon marked changed (nothing without a vault).
  void changed(store::Store& store);
  // A copy of the shared state.
  NodeState state() const;
  // Stops the threads and waits for them (a round in progress ends after its current request).
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------------------------
// Pairing with a server

struct PairingOffer {
  std::string code;   // six digits
  int64_t until = 0;  // end of the offer, UTC milliseconds
};

// The bytes of a pairing request's body that are read; the rest is ignored.
inline constexpr std::size_t MAX_PAIRING_BODY = 4096;

// The open offer ("pair_code" of 6 bytes, "pair_until" in the future), or none.
std::optional<PairingOffer> pairing(store::Store& store);
// Loopback and Tailscale addresses (100.64.0.0/10, fd7a:115c:a1e0::/48, ::1, IPv4-mapped).
bool pairing_address_allowed(std::string_view ip);
// The ASCII digits of the text, in order.
std::string digits_only(std::string_view text);
// Answers a request for "/v1/jumeler": the vault code and device id for the right code, else a
// 403; failures wait `delay` first, and the fifth failed try closes the offer.
void handle_pairing(store::Store& store, const httplib::Request& req, httplib::Response& res,
                    std::chrono::milliseconds delay = std::chrono::seconds(1));
// handle_pairing without the wait: true when the answer is a refused code, which is to be sent
// only after the delay (the server waits outside its answering turn).
bool pairing_answer(store::Store& store, const httplib::Request& req, httplib::Response& res);
// Sends the typed code to the server; on success stores the vault it returns and makes the server
// the only typed-in peer. Errors: "serveur injoignable : {}", the server's "texte" or "refusé",
// the JSON reader's message, the code's parse messages, storage errors.
Status pair_with(store::Store& store, std::string_view address, std::string_view code);

}  // namespace synchro
