#include "platform/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/Gbk.h"

namespace platform {
namespace {

// A failing digest call means the crypto library itself is broken (it does
// not fail for want of memory on these sizes); going on would record wrong
// digests as if they were right.
void Check(int result) {
  if (result != 1) std::abort();
}

}  // namespace

void Sha256::Deleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) std::abort();
  Restart();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Restart() { Check(EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr)); }

void Sha256::Add(std::span<const unsigned char> bytes) {
  Check(EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()));
}

std::string Sha256::Hex() const {
  // Finishing consumes a context, so a copy finishes and this one goes on.
  const std::unique_ptr<EVP_MD_CTX, Deleter> copy(EVP_MD_CTX_new());
  if (!copy) std::abort();
  Check(EVP_MD_CTX_copy_ex(copy.get(), context_.get()));
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  Check(EVP_DigestFinal_ex(copy.get(), digest.data(), &length));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(std::size_t{length} * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0x0F]);
  }
  return hex;
}

std::string Sha256OfFile(std::string_view path) {
  // O_NONBLOCK: a FIFO put in a photo's place must not hang the open.
  const int fd = open(GbkToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat status;
  std::string hex;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) hex = Sha256OfOpenFile(fd);
  close(fd);
  return hex;
}

std::string Sha256OfOpenFile(int fd) {
  Sha256 digest;
  std::array<unsigned char, 1 << 16> buffer{};
  off_t at = 0;
  for (;;) {
    const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) return digest.Hex();
    digest.Add(std::span(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
  }
}

}  // namespace platform
