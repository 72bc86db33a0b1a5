// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/windows/gcrypt_services.hpp"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zr {

namespace {

// Provides MD5, SHA-256 and Ed25519 on top of libgcrypt. The hash streams pass their work to the
// portable providers when the library cannot open a digest. Ed25519 is put together from the
// library's curve and big-number calls: verifying turns a PEM key into 32 raw bytes, recomputes R
// from the rest of the signature and compares, and signing builds R and S from a seed. The library
// counts integers from the big end and Ed25519 from the little end, so values are reversed on
// their way in and out. Curve work first goes through gcrypt_ready(), which sets the library up
// once.
bool initialise() {
  // Has to be the first call into the library, as it also starts its internal set-up. It returns
  // null when the library is older than the header compiled against.
  if (!gcry_check_version(GCRYPT_VERSION)) return false;
  // Nothing secret is held: public keys and digests only.
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  // Ends the set-up, so the secure memory setting has to come before it.
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

// One stream for both digests. Data is a parameter because the two interfaces take different
// pointer types in update(), and an override must match exactly. Either hd_ or fallback_ does the
// work for the stream's whole life, chosen in the constructor.
template <class Stream, class Digest, class Data, int Algorithm>
class gcrypt_stream final : public Stream {
 public:
  using portable_factory = std::unique_ptr<Stream> (*)();

  explicit gcrypt_stream(portable_factory portable) {
    if (gcry_md_open(&hd_, Algorithm, 0) != 0) {
      hd_ = nullptr;
      fallback_ = portable();
    }
  }
  ~gcrypt_stream() override {
    if (hd_) gcry_md_close(hd_);
  }
  gcrypt_stream(const gcrypt_stream&) = delete;
  gcrypt_stream& operator=(const gcrypt_stream&) = delete;

  void update(Data data, std::size_t size) override {
    if (fallback_) return fallback_->update(data, size);
    if (size != 0) gcry_md_write(hd_, data, size);
  }

  Digest finish() override {
    if (fallback_) return fallback_->finish();
    Digest out{};
    // The library's pointer leads into the handle's own buffer, so the digest is copied out before
    // the reset wipes it.
    std::memcpy(out.data(), gcry_md_read(hd_, Algorithm), out.size());
    // Makes the stream ready for a new message after finish().
    gcry_md_reset(hd_);
    return out;
  }

 private:
  gcry_md_hd_t hd_ = nullptr;
  std::unique_ptr<Stream> fallback_;
};

std::unique_ptr<md5_stream> portable_md5() { return portable_md5_provider().create(); }
std::unique_ptr<sha256_stream> portable_sha256() { return portable_sha256_provider().create(); }

// The DER of an Ed25519 SubjectPublicKeyInfo up to the key's 32 bytes: any other key type
// or length is refused, never read as a different check.
constexpr std::array<std::uint8_t, 12> kEd25519Prefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                         0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr std::size_t kEd25519KeyBytes = 32;

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The base64 body of a PEM public key (or the body alone), decoded; nothing when it is not
// clean base64 with at most two '=' at its end.
std::optional<std::vector<std::uint8_t>> pem_body(std::string_view key) {
  constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
  // Text with a BEGIN line of another kind, such as a certificate or a private key, gives nothing.
  // Text without any such line is taken as the bare body.
  if (key.find("-----BEGIN") != std::string_view::npos) {
    const std::size_t begin = key.find(kBegin);
    if (begin == std::string_view::npos) return std::nullopt;
    key.remove_prefix(begin + kBegin.size());
    const std::size_t end = key.find(kEnd);
    if (end == std::string_view::npos) return std::nullopt;
    key = key.substr(0, end);
  }
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  int padding = 0;
  for (char c : key) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      if (++padding > 2) return std::nullopt;
      continue;
    }
    const int v = base64_value(c);
    // Once a '=' was seen only blanks or another '=' may follow.
    if (v < 0 || padding) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    // Four characters make 24 bits, so three bytes: "TWFu" is 19, 22, 5, 46 and gives 0x4D, 0x61,
    // 0x6E ("Man").
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // One character left over has only 6 bits, too few for a byte. Two need "==" and three need "=",
  // so a body without its padding is refused, and so is padding after a full group.
  if (count == 1 || (count == 0 && padding) || (count && count + padding != 4)) return std::nullopt;
  // Two characters hold 12 bits, of which the top 8 count: "TQ==" is 19 and 16, 1232 in all, and
  // 1232 >> 4 = 77, "M".
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  // Three characters hold 18 bits: the top 16 make two bytes and the last 2 are dropped.
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

// The library's handle types are pointers already, so `owned` strips the pointer for unique_ptr
// and calls the matching release function, which spares each early return below its own clean-up.
template <class T, void (*Release)(T)>
struct releaser {
  void operator()(T value) const { Release(value); }
};
template <class T, void (*Release)(T)>
using owned = std::unique_ptr<std::remove_pointer_t<T>, releaser<T, Release>>;
using mpi_ptr = owned<gcry_mpi_t, gcry_mpi_release>;
using point_ptr = owned<gcry_mpi_point_t, gcry_mpi_point_release>;
using ctx_ptr = owned<gcry_ctx_t, gcry_ctx_release>;
using md_ptr = owned<gcry_md_hd_t, gcry_md_close>;

constexpr std::size_t kSha512Bytes = 64;

// The unsigned integer of `size` little-endian bytes.
mpi_ptr from_little_endian(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> big(data, data + size);
  // The bytes 01 02 mean 0x0201 = 513, which the library reads from 02 01.
  std::reverse(big.begin(), big.end());
  gcry_mpi_t out = nullptr;
  if (gcry_mpi_scan(&out, GCRYMPI_FMT_USG, big.data(), big.size(), nullptr) != 0) return nullptr;
  return mpi_ptr(out);
}

// `value` as 32 little-endian bytes; false when it does not fit.
bool to_little_endian(gcry_mpi_t value, std::uint8_t* out) {
  std::array<std::uint8_t, kEd25519KeyBytes> big{};
  std::size_t written = 0;
  // Fails when the value needs more than 32 bytes.
  if (gcry_mpi_print(GCRYMPI_FMT_USG, big.data(), big.size(), &written, value) != 0) return false;
  // The library prints no leading zero bytes, so `written` may be below 32 and the high end has to
  // be zero: 513 prints as 02 01 and becomes 01 02 and thirty zeros.
  std::memset(out, 0, kEd25519KeyBytes);
  for (std::size_t i = 0; i < written; ++i) out[i] = big[written - 1 - i];
  return true;
}

// Borrows its bytes for the length of one call. A null pointer is fine with size 0, since
// hash_mod() skips empty chunks.
struct chunk {
  const std::uint8_t* data;
  std::size_t size;
};

// SHA-512 of the chunks in turn, read as a little-endian integer mod `order`. The message is
// one of the chunks and is written to the digest as it lies, however long.
mpi_ptr hash_mod(std::initializer_list<chunk> chunks, gcry_mpi_t order) {
  gcry_md_hd_t hd = nullptr;
  if (gcry_md_open(&hd, GCRY_MD_SHA512, 0) != 0) return nullptr;
  const md_ptr digest(hd);
  for (const chunk& c : chunks)
    if (c.size != 0) gcry_md_write(hd, c.data, c.size);
  mpi_ptr out = from_little_endian(gcry_md_read(hd, GCRY_MD_SHA512), kSha512Bytes);
  if (out) gcry_mpi_mod(out.get(), out.get(), order);
  return out;
}

struct edwards_curve {
  ctx_ptr ctx;
  point_ptr base;  // B
  mpi_ptr order;   // L
};

std::optional<edwards_curve> ed25519_curve() {
  if (!gcrypt_ready()) return std::nullopt;
  gcry_ctx_t ctx = nullptr;
  if (gcry_mpi_ec_new(&ctx, nullptr, "Ed25519") != 0) return std::nullopt;
  // The final 1 asks for copies, so base and order are released on their own, apart from the
  // context.
  edwards_curve curve{ctx_ptr(ctx), point_ptr(gcry_mpi_ec_get_point("g", ctx, 1)),
                      mpi_ptr(gcry_mpi_ec_get_mpi("n", ctx, 1))};
  if (!curve.base || !curve.order) return std::nullopt;
  return curve;
}

// The point of a 32-byte encoding; null when no point of the curve has it.
point_ptr decode_point(const std::uint8_t* encoded, gcry_ctx_t ctx) {
  // The length is in bits. An opaque value keeps the bytes as they are, so the decoder sees the
  // encoding and not a number.
  const mpi_ptr value(gcry_mpi_set_opaque_copy(nullptr, encoded, kEd25519KeyBytes * 8));
  point_ptr point(gcry_mpi_point_new(0));
  if (!value || !point || gcry_mpi_ec_decode_point(point.get(), value.get(), ctx) != 0) return nullptr;
  return point;
}

// y little-endian with the low bit of x in the top bit.
bool encode_point(gcry_mpi_point_t point, gcry_ctx_t ctx, std::uint8_t* out) {
  const mpi_ptr x(gcry_mpi_new(0));
  const mpi_ptr y(gcry_mpi_new(0));
  if (!x || !y || gcry_mpi_ec_get_affine(x.get(), y.get(), point, ctx) != 0 || !to_little_endian(y.get(), out))
    return false;
  // y is below 2^255, so the top bit is free: a last byte of 0x12 becomes 0x92 when x is odd.
  if (gcry_mpi_test_bit(x.get(), 0)) out[kEd25519KeyBytes - 1] |= 0x80;
  return true;
}

// [scalar]point, null when the library fails.
point_ptr multiply(gcry_mpi_t scalar, gcry_mpi_point_t point, gcry_ctx_t ctx) {
  point_ptr out(gcry_mpi_point_new(0));
  if (out) gcry_mpi_ec_mul(out.get(), scalar, point, ctx);
  return out;
}

}  // namespace

bool gcrypt_ready() {
  // A local static is set once even when several threads arrive together, and a failure stays for
  // the rest of the process.
  static const bool ready = initialise();
  return ready;
}

std::unique_ptr<md5_stream> gcrypt_md5_provider::create() {
  return std::make_unique<gcrypt_stream<md5_stream, md5_digest, const std::uint8_t*, GCRY_MD_MD5>>(portable_md5);
}

std::unique_ptr<sha256_stream> gcrypt_sha256_provider::create() {
  return std::make_unique<gcrypt_stream<sha256_stream, sha256_digest, const void*, GCRY_MD_SHA256>>(portable_sha256);
}

bool gcrypt_ed25519_verify(const std::uint8_t* message, std::size_t message_size, const std::uint8_t* signature,
                           const std::uint8_t* public_key) {
  // A null message is accepted with size 0, as the empty message can be signed too.
  if (!signature || !public_key || (!message && message_size)) return false;
  std::optional<edwards_curve> curve = ed25519_curve();
  if (!curve) return false;
  gcry_ctx_t ctx = curve->ctx.get();
  const point_ptr a = decode_point(public_key, ctx);
  const mpi_ptr s = from_little_endian(signature + kEd25519KeyBytes, kEd25519KeyBytes);
  // S has to be below the order L. S + L leads to the same point, so without this test one
  // signature could be rewritten into a second one that also passes.
  if (!a || !s || gcry_mpi_cmp(s.get(), curve->order.get()) >= 0) return false;
  // R, public key, message: the signer hashes in the same order, and another order gives another
  // k.
  const mpi_ptr k = hash_mod({{signature, kEd25519KeyBytes}, {public_key, kEd25519KeyBytes}, {message, message_size}},
                             curve->order.get());
  if (!k) return false;
  const point_ptr sb = multiply(s.get(), curve->base.get(), ctx);
  const point_ptr ka = multiply(k.get(), a.get(), ctx);
  const point_ptr r(gcry_mpi_point_new(0));
  if (!sb || !ka || !r) return false;
  // [S]B - [k]A is R for the signer's signature. It is compared as encoded, as OpenSSL does: an
  // R that is no point, or a point written another way, never matches.
  gcry_mpi_ec_sub(r.get(), sb.get(), ka.get(), ctx);
  std::array<std::uint8_t, kEd25519KeyBytes> encoded{};
  // Only the first half, R, is compared; S already went into the computed point.
  return encode_point(r.get(), ctx, encoded.data()) && std::equal(encoded.begin(), encoded.end(), signature);
}

std::vector<std::uint8_t> gcrypt_ed25519_sign(const std::uint8_t* message, std::size_t message_size,
                                              const std::uint8_t* seed) {
  if (!seed || (!message && message_size)) return {};
  std::optional<edwards_curve> curve = ed25519_curve();
  if (!curve) return {};
  gcry_ctx_t ctx = curve->ctx.get();
  std::array<std::uint8_t, kSha512Bytes> h{};
  // The first 32 bytes become the secret scalar, the last 32 go into r below.
  gcry_md_hash_buffer(GCRY_MD_SHA512, h.data(), seed, kEd25519KeyBytes);
  // Clears the three low bits, making the scalar a multiple of 8. The next step clears bit 255 and
  // sets bit 254: a last byte of 0xFF becomes 0x7F, and 0x00 becomes 0x40.
  h[0] &= 0xf8;
  h[kEd25519KeyBytes - 1] = static_cast<std::uint8_t>((h[kEd25519KeyBytes - 1] & 0x7f) | 0x40);
  const mpi_ptr a = from_little_endian(h.data(), kEd25519KeyBytes);
  if (!a) return {};
  const point_ptr public_point = multiply(a.get(), curve->base.get(), ctx);
  std::array<std::uint8_t, kEd25519KeyBytes> public_key{};
  if (!public_point || !encode_point(public_point.get(), ctx, public_key.data())) return {};
  // r comes from the seed's hash and the message, not from a random source, so the same input
  // gives the same signature.
  const mpi_ptr r =
      hash_mod({{h.data() + kEd25519KeyBytes, kEd25519KeyBytes}, {message, message_size}}, curve->order.get());
  if (!r) return {};
  const point_ptr r_point = multiply(r.get(), curve->base.get(), ctx);
  std::vector<std::uint8_t> out(kEd25519SignatureBytes);
  // Fills the first half with R, which has to be there before k is hashed from it.
  if (!r_point || !encode_point(r_point.get(), ctx, out.data())) return {};
  const mpi_ptr k =
      hash_mod({{out.data(), kEd25519KeyBytes}, {public_key.data(), kEd25519KeyBytes}, {message, message_size}},
               curve->order.get());
  const mpi_ptr s(gcry_mpi_new(0));
  if (!k || !s) return {};
  // S = (k * a + r) mod L, which is what makes [S]B - [k]A come out as R when verifying.
  gcry_mpi_mulm(s.get(), k.get(), a.get(), curve->order.get());
  gcry_mpi_addm(s.get(), s.get(), r.get(), curve->order.get());
  if (!to_little_endian(s.get(), out.data() + kEd25519KeyBytes)) return {};
  return out;
}

bool gcrypt_signature_verifier::verify_ed25519(const std::uint8_t* message, std::size_t message_size,
                                               const std::uint8_t* signature, std::size_t signature_size,
                                               std::string_view public_key) {
  if (signature_size != kEd25519SignatureBytes || !signature || (!message && message_size) || public_key.empty())
    return false;
  // Bounds the decoding work: the 44 bytes of a fitting key take just 60 base64 characters.
  if (public_key.size() > 1u << 16) return false;
  const std::optional<std::vector<std::uint8_t>> der = pem_body(public_key);
  // The size is tested first, since the comparison reads 12 bytes of the decoded key.
  if (!der || der->size() != kEd25519Prefix.size() + kEd25519KeyBytes ||
      !std::equal(kEd25519Prefix.begin(), kEd25519Prefix.end(), der->begin()))
    return false;
  return gcrypt_ed25519_verify(message, message_size, signature, der->data() + kEd25519Prefix.size());
}

}  // namespace zr
