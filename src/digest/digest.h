// The digest room: hashes of file content as the tools people compare them
// with print them: XXH3-128 (libxxhash; xxhsum -H2) and SHA-256 (nettle;
// sha256sum). It uses nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class HashAlgorithm : uint8_t { Xxh128, Sha256 };

// "xxh128", "sha256": as the tools and the catalog name them.
std::string_view AlgorithmName(HashAlgorithm a);
// The algorithm of a name; false for none.
bool AlgorithmNamed(std::string_view name, HashAlgorithm& a);

// One hash in progress; the library's state is freed with it.
class Digester {
 public:
  explicit Digester(HashAlgorithm a);
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;
  HashAlgorithm Algorithm() const { return algorithm_; }
  void Update(const void* bytes, size_t n);
  // The digest's bytes, in the order the tools print them; the hash begins
  // again afterwards.
  std::string Final();

 private:
  struct State;
  HashAlgorithm algorithm_;
  std::unique_ptr<State> s_;
};

// Lower-case hex of bytes, as xxhsum and sha256sum print digests.
std::string HexOf(std::string_view bytes);
// The bytes of lower- or upper-case hex; false when it is not hex.
bool BytesOfHex(std::string_view hex, std::string& bytes);
