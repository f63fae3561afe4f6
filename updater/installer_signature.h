// The signature of a downloaded installer. The publisher signs, with an
// Ed25519 key, the text "Quandrel installer signature 1" followed by a zero
// byte and the 64-byte SHA-512 digest of the installer; the 64-byte signature
// is published next to the installer as <installer>.sig. The program holds
// only the public key and accepts an installer only when its signature
// verifies under that key, so a file from anyone else never runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quandrel {

inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kSha512Bytes = 64;

// A SHA-512 digest computed piece by piece as the installer arrives.
class Sha512Stream {
  public:
    Sha512Stream();
    ~Sha512Stream();
    Sha512Stream(const Sha512Stream&) = delete;
    Sha512Stream& operator=(const Sha512Stream&) = delete;
    void Update(std::span<const std::uint8_t> bytes);
    // The digest; the stream is finished afterwards.
    [[nodiscard]] std::array<std::uint8_t, kSha512Bytes> Finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The bytes the publisher signs for an installer with this digest.
[[nodiscard]] std::vector<std::uint8_t> InstallerSignedMessage(
    const std::array<std::uint8_t, kSha512Bytes>& digest);

// True for a key that can sign: its y coordinate in canonical form (below
// 2^255 - 19) and the point not of small order. Keys of small order let
// anyone forge a signature that verifies, so they are refused like a missing
// key.
[[nodiscard]] bool IsAcceptablePublicKey(const std::array<std::uint8_t, kEd25519KeyBytes>& key);

// The key from 64 hexadecimal digits (either case); nothing when malformed or
// not acceptable (IsAcceptablePublicKey).
[[nodiscard]] std::optional<std::array<std::uint8_t, kEd25519KeyBytes>> ParsePublicKey(
    const std::string& hex);

// True when `signature` is a valid Ed25519 signature of the installer whose
// digest is `digest` under `publicKey`.
[[nodiscard]] bool VerifyInstallerSignature(const std::array<std::uint8_t, kEd25519KeyBytes>& publicKey,
                                            const std::array<std::uint8_t, kSha512Bytes>& digest,
                                            std::span<const std::uint8_t> signature);

}  // namespace quandrel
