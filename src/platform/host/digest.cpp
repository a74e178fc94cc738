// MD5 on the host: OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "base/error.h"
#include "platform/platform.h"

namespace quill::platform {
namespace {

class EvpMd5 : public Md5 {
 public:
  explicit EvpMd5(EVP_MD_CTX* ctx) : ctx_(ctx) {}
  ~EvpMd5() override { EVP_MD_CTX_free(ctx_); }
  EvpMd5(const EvpMd5&) = delete;
  EvpMd5& operator=(const EvpMd5&) = delete;

  void Update(const void* data, size_t size) override {
    if (EVP_DigestUpdate(ctx_, data, size) != 1) throw Error("MD5 failed");
  }
  void Final(unsigned char digest[16]) override {
    unsigned char full[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, full, &length) != 1 || length != 16) throw Error("MD5 failed");
    for (int i = 0; i < 16; ++i) digest[i] = full[i];
  }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace

std::unique_ptr<Md5> CreateMd5() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return nullptr;
  }
  return std::make_unique<EvpMd5>(ctx);
}

}  // namespace quill::platform
