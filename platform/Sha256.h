#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace platform {

// A SHA-256 digest taken piece by piece, so that a photo is hashed while it
// streams in. One thread at a time may use an object.
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  // Starts the digest again, as a new object.
  void Restart();

  // Adds bytes to the digest.
  void Add(std::span<const unsigned char> bytes);

  // The digest of everything added since the last restart, as 64 lower-case
  // hex digits; the object may go on taking bytes. Example: nothing added
  // gives "e3b0c442...b855".
  std::string Hex() const;

private:
  struct Deleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Deleter> context_;
};

// The SHA-256 (hex) of the whole file at `path` (GBK); empty when it cannot
// be read or is no regular file. A symbolic link is never followed: it gives
// the empty text, so that no file outside a folder is read through one.
std::string Sha256OfFile(std::string_view path);

// The SHA-256 (hex) of the open file `fd` from its first byte to its end,
// read without moving its offset; empty on a read error.
std::string Sha256OfOpenFile(int fd);

}  // namespace platform
