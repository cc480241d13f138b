/*
 * Computes SHA-256 through OpenSSL's EVP digest interface, with the OpenSSL context kept behind
 * Context so that the header needs no OpenSSL include. The constructor starts a digest, add feeds
 * bytes into it, and finish reads the digest out as hex and starts it again, so one object can
 * hash several inputs in turn. sha256Of runs one such round.
 */
#include "base/Sha256.h"

#include <array>
#include <new>
#include <openssl/evp.h>

namespace quor {

struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> handle{EVP_MD_CTX_new()};

    void restart()
    {
        // A null handle (EVP_MD_CTX_new failed) or a failed init is reported as bad_alloc.
        if (!handle || EVP_DigestInit_ex(handle.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>())
{
    context_->restart();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::span<const std::uint8_t> bytes)
{
    if (!bytes.empty())
        EVP_DigestUpdate(context_->handle.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->handle.get(), digest.data(), &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two digits, high nibble first: 0x3A gives "3a".
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0x0F]);
    }
    context_->restart();
    return hex;
}

std::string sha256Of(std::span<const std::uint8_t> bytes)
{
    Sha256 hash;
    hash.add(bytes);
    return hash.finish();
}

} // namespace quor
