// Sync figures: the first full sync of 10,000 notes to an empty device over loopback, and
// seal/open throughput next to bare AES-256-GCM.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/base64.hpp"
#include "store/store.hpp"
#include "sync/sync.hpp"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "moravel-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// Keeps the benchmark off the real keychain and home.
void private_environment() {
  static bool done = false;
  if (done) return;
  done = true;
  const fs::path home = temp_dir();
  setenv("HOME", home.c_str(), 1);
  setenv("MORAVEL_KEYCHAIN", "file", 1);
  setenv("MORAVEL_NO_LINK", "1", 1);
}

void BM_FirstSyncOf10000Notes(benchmark::State& state) {
  private_environment();
  const fs::path a_dir = temp_dir();
  auto a = *store::Store::open(a_dir);
  const auto vault = synchro::Vault::generate();
  (void)synchro::join(a, vault);
  for (int i = 0; i < 10000; ++i) {
    auto n = store::Note::create("Note " + std::to_string(i),
                                 "Some text of a typical note, with a #tag and a task:\n- [ ] call back " +
                                     std::to_string(i),
                                 i % 3 ? "" : "work");
    (void)a.put_note(n);
  }
  synchro::ServeOptions o;
  o.host = "127.0.0.1";
  o.first_port = 47950;
  o.last_port = 47999;
  auto server = synchro::serve(a_dir, o);
  if (!server) {
    state.SkipWithError("no loopback port");
    return;
  }
  const std::string address = "127.0.0.1:" + std::to_string(server->port());
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path b_dir = temp_dir();
    auto b = *store::Store::open(b_dir);
    (void)synchro::join(b, vault);
    state.ResumeTiming();
    auto counts = synchro::sync_round(b, {address});
    state.PauseTiming();
    if (!counts || counts->applied != 10000) state.SkipWithError("sync did not apply every note");
    fs::remove_all(b_dir);
    state.ResumeTiming();
  }
  state.counters["notes/s"] = benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
  server->stop();
  fs::remove_all(a_dir);
}
BENCHMARK(BM_FirstSyncOf10000Notes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::string payload(std::size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
  return s;
}

void BM_Seal(benchmark::State& state) {
  const auto vault = synchro::Vault::generate();
  const std::string p = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vault.seal(p));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Seal)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_Open(benchmark::State& state) {
  const auto vault = synchro::Vault::generate();
  const std::string blob = *vault.seal(payload(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(vault.open(blob));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Open)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// Bare AES-256-GCM encryption of the same sizes: what sealing costs without the nonce draw,
// the key derivation and the Base64 text.
void BM_RawAes256Gcm(benchmark::State& state) {
  const std::string p = payload(static_cast<std::size_t>(state.range(0)));
  unsigned char key[32], iv[12], tag[16];
  RAND_bytes(key, sizeof key);
  RAND_bytes(iv, sizeof iv);
  std::string out(p.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawAes256Gcm)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// Bare AES-256-GCM decryption with tag check: what opening costs without Base64.
void BM_RawAes256GcmOpen(benchmark::State& state) {
  const std::string p = payload(static_cast<std::size_t>(state.range(0)));
  unsigned char key[32], iv[12], tag[16];
  RAND_bytes(key, sizeof key);
  RAND_bytes(iv, sizeof iv);
  std::string sealed(p.size(), '\0'), out(p.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &len,
                    reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(sealed.data()) + len, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
  for (auto _ : state) {
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(sealed.size()));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
    if (EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) != 1)
      state.SkipWithError("tag");
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawAes256GcmOpen)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// The Base64 text of blobs, alone: bytes of binary data per second.
void BM_Base64Encode(benchmark::State& state) {
  const std::string p = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(base64::encode(p));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(64 << 10)->Arg(1 << 20);

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = base64::encode(payload(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(base64::decode(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
