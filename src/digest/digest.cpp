/*
 * Computes xxh128 or sha256 over data that arrives in pieces and converts digests to and from hex.
 * A Digester sets up the state of its one algorithm, takes any number of Update calls, and Final
 * returns the raw bytes and begins afresh, so the same object can serve the next input.
 */
#include "digest/digest.h"

#include <nettle/sha2.h>
#include <xxhash.h>
// On x86-64 the library picks the widest vector unit the processor has at
// run time (as xxhsum does); its plain entry points use SSE2 alone.
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#endif

struct Digester::State {
  XXH3_state_t* xxh = nullptr;
  sha256_ctx sha{};
  // xxh stays null for sha256, whose context lives in the State itself and needs no freeing.
  ~State() {
    if (xxh) XXH3_freeState(xxh);
  }
};

std::string_view AlgorithmName(HashAlgorithm a) { return a == HashAlgorithm::Sha256 ? "sha256" : "xxh128"; }

// Names must match exactly, in small letters; on false a keeps its value.
bool AlgorithmNamed(std::string_view name, HashAlgorithm& a) {
  if (name == "xxh128") a = HashAlgorithm::Xxh128;
  else if (name == "sha256") a = HashAlgorithm::Sha256;
  else return false;
  return true;
}

Digester::Digester(HashAlgorithm a) : algorithm_(a), s_(std::make_unique<State>()) {
  if (a == HashAlgorithm::Xxh128) {
    s_->xxh = XXH3_createState();
    if (!s_->xxh) throw std::bad_alloc();
    XXH3_128bits_reset(s_->xxh);
  } else {
    sha256_init(&s_->sha);
  }
}

// Defined here, where State is a complete type and can be destroyed.
Digester::~Digester() = default;

void Digester::Update(const void* bytes, size_t n) {
  if (n == 0) return;
  if (algorithm_ == HashAlgorithm::Xxh128) XXH3_128bits_update(s_->xxh, bytes, n);
  else sha256_update(&s_->sha, n, static_cast<const uint8_t*>(bytes));
}

std::string Digester::Final() {
  if (algorithm_ == HashAlgorithm::Xxh128) {
    XXH128_canonical_t c;
    // The canonical form has a fixed byte order, so the 16 bytes are the same on every machine.
    XXH128_canonicalFromHash(&c, XXH3_128bits_digest(s_->xxh));
    XXH3_128bits_reset(s_->xxh);
    return std::string(reinterpret_cast<const char*>(c.digest), sizeof c.digest);
  }
  uint8_t d[SHA256_DIGEST_SIZE];
  sha256_digest(&s_->sha, sizeof d, d);  // also begins the hash again
  return std::string(reinterpret_cast<const char*>(d), sizeof d);
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // The high half comes first: A7h gives "a7".
    r += kHex[c >> 4];
    r += kHex[c & 15];
  }
  return r;
}

bool BytesOfHex(std::string_view hex, std::string& bytes) {
  // An empty text passes and gives no bytes.
  if (hex.size() % 2) return false;
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Collected apart, so that bytes is untouched when a later digit turns out to be bad.
  std::string r;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int a = nibble(hex[i]), b = nibble(hex[i + 1]);
    if (a < 0 || b < 0) return false;
    r += static_cast<char>(a << 4 | b);
  }
  bytes = std::move(r);
  return true;
}
