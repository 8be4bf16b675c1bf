// Signing and verifying whole events against the bare libsecp256k1 calls they wrap, event
// JSON reading, key pair derivation and npub encoding.

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/nip19.hpp"
#include "quillkit/nostrclient/random.hpp"

namespace nc = quillkit::nostrclient;

namespace {

// Generated once per process and shared by every benchmark here, so the raw and the whole-event
// benchmarks sign with the same secret.
const nc::Keys& bench_keys() {
  static const nc::Keys keys = nc::Keys::generate();
  return keys;
}

// Reads in binary mode, so the bytes of the file come back as they are, escaped quotes included.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A short text note, as most traffic is.
nc::EventBuilder note_builder() {
  // Kind 1 with three tags. The "p" and "e" values are 64 characters of one repeated letter, the
  // length of a hex key or id.
  return nc::EventBuilder(
      1,
      "Good morning! Reading about relays today: what they keep, what they "
      "drop, and why a short note like this travels as one small JSON text.",
      {{"t", "nostr"}, {"p", std::string(64, 'a')}, {"e", std::string(64, 'b')}});
}

// A listing event: the common 1.85 KB listing record as content, escaped quotes and all.
nc::Event listing_event() {
  // QUILLFEND_DATA_DIR is a string macro joined to the literal at compile time. The listing is
  // signed once per call, outside any timed loop.
  std::string content = read_file(QUILLFEND_DATA_DIR "/bench/listing.json");
  return nc::EventBuilder(30402, std::move(content), {{"d", "listing-1"}, {"t", "shop"}})
      .sign(bench_keys());
}

// Bare libsecp256k1 state built from bench_keys' secret, with one signature made up front so that
// verify has a valid one to check.
struct RawSecp {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_keypair keypair{};
  secp256k1_xonly_pubkey xonly{};
  // Only the first three bytes are set and the rest are zero, so every sign call signs the same
  // message with the same auxiliary bytes.
  unsigned char msg[32] = {1, 2, 3};
  unsigned char aux[32] = {4, 5, 6};
  unsigned char sig[64] = {};

  RawSecp() {
    unsigned char seed[32];
    nc::fill_random(seed);
    // The && chain runs the steps in order and stops at the first one that fails. Any failure
    // aborts, since the timings would be meaningless.
    const bool ok = secp256k1_context_randomize(ctx, seed) == 1 &&
                    secp256k1_keypair_create(
                        ctx, &keypair, bench_keys().secret_key().secret_bytes().data()) == 1 &&
                    secp256k1_keypair_xonly_pub(ctx, &xonly, nullptr, &keypair) == 1 &&
                    secp256k1_schnorrsig_sign32(ctx, sig, msg, &keypair, aux) == 1;
    if (!ok) std::abort();
  }
  ~RawSecp() { secp256k1_context_destroy(ctx); }
};

void BM_RawSchnorrSign32(benchmark::State& state) {
  RawSecp raw;
  for (auto _ : state) {
    // Each call rewrites raw.sig. ClobberMemory makes that write count, so the compiler cannot
    // drop it.
    benchmark::DoNotOptimize(
        secp256k1_schnorrsig_sign32(raw.ctx, raw.sig, raw.msg, &raw.keypair, raw.aux));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RawSchnorrSign32);

void BM_RawSchnorrVerify(benchmark::State& state) {
  RawSecp raw;
  for (auto _ : state) {
    // The signature made in the constructor is verified again on each iteration.
    benchmark::DoNotOptimize(
        secp256k1_schnorrsig_verify(raw.ctx, raw.sig, raw.msg, sizeof raw.msg, &raw.xonly));
  }
}
BENCHMARK(BM_RawSchnorrVerify);

// Serialisation, id, fresh auxiliary randomness and the signature: what a publish pays.
void BM_SignNoteEvent(benchmark::State& state) {
  // Built before the loop, so only serialisation, id and signing are timed.
  const nc::EventBuilder builder = note_builder();
  for (auto _ : state)
    benchmark::DoNotOptimize(builder.sign(bench_keys()));
}
BENCHMARK(BM_SignNoteEvent);

// The id recomputed from the fields and the signature checked against the author's key.
void BM_VerifyNoteEvent(benchmark::State& state) {
  const nc::Event event = note_builder().sign(bench_keys());
  for (auto _ : state)
    benchmark::DoNotOptimize(event.verify());
}
BENCHMARK(BM_VerifyNoteEvent);

// The event is serialised once and only from_json is timed. The bytes count turns the result into
// throughput: 1000 iterations over 2000 bytes report 2,000,000.
void read_json(benchmark::State& state, const nc::Event& event) {
  const std::string text = event.to_json();
  for (auto _ : state)
    benchmark::DoNotOptimize(nc::Event::from_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadNoteEventJson(benchmark::State& state) {
  read_json(state, note_builder().sign(bench_keys()));
}
BENCHMARK(BM_ReadNoteEventJson);

void BM_ReadListingEventJson(benchmark::State& state) {
  read_json(state, listing_event());
}
BENCHMARK(BM_ReadListingEventJson);

void BM_WriteListingEventJson(benchmark::State& state) {
  const nc::Event event = listing_event();
  // Summed per iteration from the text actually produced, rather than assumed constant.
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = event.to_json();
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteListingEventJson);

void BM_DeriveKeyPair(benchmark::State& state) {
  // The secret stays fixed, so each iteration times only deriving the public half.
  const nc::SecretKey secret = nc::SecretKey::generate();
  for (auto _ : state)
    benchmark::DoNotOptimize(nc::Keys(secret));
}
BENCHMARK(BM_DeriveKeyPair);

void BM_EncodeNpub(benchmark::State& state) {
  const nc::PublicKey key = bench_keys().public_key();
  for (auto _ : state)
    benchmark::DoNotOptimize(key.to_npub());
}
BENCHMARK(BM_EncodeNpub);

void BM_ParseNpub(benchmark::State& state) {
  // Produced from the same key as the encode benchmark, so the parse always takes a valid npub.
  const std::string npub = bench_keys().public_key().to_npub();
  for (auto _ : state)
    benchmark::DoNotOptimize(nc::PublicKey::parse(npub));
}
BENCHMARK(BM_ParseNpub);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
