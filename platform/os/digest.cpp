/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, over pieces a caller feeds in or over
 * a whole file. The constructor readies the context, update adds data to it, and finish returns
 * the hex text and readies the context again, so one object serves several digests in turn.
 * fileSha256 drives such an object with reads of at most 1 MiB, so its memory use does not grow
 * with the file.
 */
#include "platform/os/digest.h"
#include "platform/os/resolver.h"

#include "platform/os/fileprimitives.h"
#include "platform/os/oserror.h"
#include "platform/os/uniquefd.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace kvt::os {

struct Sha256::Impl {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};

  void start()
  {
    // A context that could not be allocated is null and ends in the same exception as a failed
    // init.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
      throw std::bad_alloc();
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>())
{
  impl_->start();
}

Sha256::~Sha256() = default;

void Sha256::update(const void *data, std::size_t size)
{
  EVP_DigestUpdate(impl_->ctx.get(), data, size);
}

std::string Sha256::finish()
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->ctx.get(), digest, &length);
  impl_->start();
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High four bits first: the byte 0x3A becomes "3a".
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

std::optional<std::string> fileSha256(const std::filesystem::path &path)
{
  struct stat st{};
  UniqueFd fd(prim::openRegularFile(path, O_RDONLY, st));
  if (!fd.isValid()) {
    if (errno == EISDIR || errno == ENXIO)
      failWithCode(errno == EISDIR ? KVT_ERROR_ACCESS_DENIED : KVT_ERROR_BAD_FILE_TYPE);
    else
      failWithErrno(errno);
    return std::nullopt;
  }
  Sha256 digest;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = prim::readSome(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      failWithErrno(errno);
      return std::nullopt;
    }
    if (n == 0)
      break;
    digest.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return digest.finish();
}

} // namespace kvt::os
