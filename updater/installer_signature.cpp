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

}  // namespace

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
    return key;
}

bool VerifyInstallerSignature(const std::array<std::uint8_t, kEd25519KeyBytes>& publicKey,
                              const std::array<std::uint8_t, kSha512Bytes>& digest,
                              std::span<const std::uint8_t> signature) {
    if (signature.size() != kEd25519SignatureBytes) return false;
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
