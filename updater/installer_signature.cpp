#include "updater/installer_signature.h"

#include <openssl/evp.h>

#include <cstring>

namespace quandrel {

namespace {

constexpr char kSignedPrefix[] = "Quandrel installer signature 1";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The points of small order (1, 2, 4 and 8), in their canonical encodings with
// the sign bit left out. A signature can be forged for such a key without any
// secret: the verification equation holds for many messages at once.
constexpr std::uint8_t kSmallOrder[][kEd25519KeyBytes] = {
    // order 4, y = 0
    {0},
    // the neutral point (order 1), y = 1
    {1},
    // order 8
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    // order 2, y = p - 1
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

// True when the y coordinate (the sign bit left out) is below p = 2^255 - 19:
// little-endian, so compare from the top byte down.
bool CanonicalY(const std::array<std::uint8_t, kEd25519KeyBytes>& key) {
    if ((key[31] & 0x7f) != 0x7f) return true;
    for (int i = 30; i >= 1; --i)
        if (key[i] != 0xff) return true;
    return key[0] < 0xed;
}

}  // namespace

bool IsAcceptablePublicKey(const std::array<std::uint8_t, kEd25519KeyBytes>& key) {
    if (!CanonicalY(key)) return false;
    for (const auto& bad : kSmallOrder) {
        // The sign bit does not change a point's order: both signs are refused
        // (a set sign bit on x = 0 is a non-canonical form of the same point).
        if (std::memcmp(bad, key.data(), kEd25519KeyBytes - 1) == 0 && bad[31] == (key[31] & 0x7f))
            return false;
    }
    return true;
}

struct Sha512Stream::Impl {
    EVP_MD_CTX* ctx = nullptr;
    bool ok = false;
};

Sha512Stream::Sha512Stream() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    impl_->ok = impl_->ctx && EVP_DigestInit_ex(impl_->ctx, EVP_sha512(), nullptr) == 1;
}

Sha512Stream::~Sha512Stream() { EVP_MD_CTX_free(impl_->ctx); }

void Sha512Stream::Update(std::span<const std::uint8_t> bytes) {
    if (impl_->ok && !bytes.empty())
        impl_->ok = EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) == 1;
}

std::array<std::uint8_t, kSha512Bytes> Sha512Stream::Finish() {
    std::array<std::uint8_t, kSha512Bytes> digest{};
    unsigned int length = 0;
    // A failed digest stays all zero, and no signature verifies over it
    // unless the publisher signed zeros.
    if (!impl_->ok || EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length) != 1 ||
        length != kSha512Bytes)
        digest.fill(0);
    impl_->ok = false;
    return digest;
}

std::vector<std::uint8_t> InstallerSignedMessage(const std::array<std::uint8_t, kSha512Bytes>& digest) {
    // The prefix with its zero byte, then the digest; sized once, so that
    // no growing copy is made.
    std::vector<std::uint8_t> message(sizeof kSignedPrefix + digest.size());
    std::memcpy(message.data(), kSignedPrefix, sizeof kSignedPrefix);
    std::memcpy(message.data() + sizeof kSignedPrefix, digest.data(), digest.size());
    return message;
}

std::optional<std::array<std::uint8_t, kEd25519KeyBytes>> ParsePublicKey(const std::string& hex) {
    if (hex.size() != 2 * kEd25519KeyBytes) return std::nullopt;
    std::array<std::uint8_t, kEd25519KeyBytes> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (!IsAcceptablePublicKey(key)) return std::nullopt;
    return key;
}

bool VerifyInstallerSignature(const std::array<std::uint8_t, kEd25519KeyBytes>& publicKey,
                              const std::array<std::uint8_t, kSha512Bytes>& digest,
                              std::span<const std::uint8_t> signature) {
    if (signature.size() != kEd25519SignatureBytes || !IsAcceptablePublicKey(publicKey))
        return false;
    EVP_PKEY* key =
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size());
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool good = false;
    if (ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1) {
        const std::vector<std::uint8_t> message = InstallerSignedMessage(digest);
        good = EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(),
                                message.size()) == 1;
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return good;
}

}  // namespace quandrel
