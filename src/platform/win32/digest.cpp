// MD5 on Windows: the system's CNG. bcrypt.dll is no DLL that Windows always
// takes from System32, and the installer runs from download folders, so it is
// neither imported nor loaded by name: it is loaded by its full path in the
// System folder, when the first digest is needed.
#include "platform/win32/win.h"  // <windows.h> first: bcrypt.h builds on its types

#include <bcrypt.h>

#include "base/error.h"

namespace quill::platform {
namespace {

// The few CNG functions a digest needs, looked up once for the process.
struct Cng {
  using OpenProvider = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
  using CreateHash = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG,
                                       ULONG);
  using HashData = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using FinishHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
  using DestroyHash = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);

  BCRYPT_ALG_HANDLE md5 = nullptr;  // never closed: it serves the whole run
  CreateHash create_hash = nullptr;
  HashData hash_data = nullptr;
  FinishHash finish_hash = nullptr;
  DestroyHash destroy_hash = nullptr;
};

Cng LoadCng() {
  Cng cng;
  HMODULE dll = win32::LoadSystemLibrary(L"bcrypt.dll");
  if (dll == nullptr) return cng;
  auto open = win32::LookUp<Cng::OpenProvider>(dll, "BCryptOpenAlgorithmProvider");
  cng.create_hash = win32::LookUp<Cng::CreateHash>(dll, "BCryptCreateHash");
  cng.hash_data = win32::LookUp<Cng::HashData>(dll, "BCryptHashData");
  cng.finish_hash = win32::LookUp<Cng::FinishHash>(dll, "BCryptFinishHash");
  cng.destroy_hash = win32::LookUp<Cng::DestroyHash>(dll, "BCryptDestroyHash");
  if (!open || !cng.create_hash || !cng.hash_data || !cng.finish_hash || !cng.destroy_hash ||
      open(&cng.md5, BCRYPT_MD5_ALGORITHM, nullptr, 0) < 0) {
    cng.md5 = nullptr;
  }
  return cng;
}

const Cng& TheCng() {
  static const Cng cng = LoadCng();
  return cng;
}

class CngMd5 : public Md5 {
 public:
  CngMd5(const Cng& cng, BCRYPT_HASH_HANDLE hash) : cng_(cng), hash_(hash) {}
  ~CngMd5() override { cng_.destroy_hash(hash_); }
  CngMd5(const CngMd5&) = delete;
  CngMd5& operator=(const CngMd5&) = delete;

  void Update(const void* data, size_t size) override {
    // BCryptHashData takes at most a ULONG's worth at a time.
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
    while (size > 0) {
      ULONG part = size > (1u << 30) ? (1u << 30) : static_cast<ULONG>(size);
      if (cng_.hash_data(hash_, bytes, part, 0) < 0) throw Error("MD5 failed");
      bytes += part;
      size -= part;
    }
  }
  void Final(unsigned char digest[16]) override {
    if (cng_.finish_hash(hash_, digest, 16, 0) < 0) throw Error("MD5 failed");
  }

 private:
  const Cng& cng_;
  BCRYPT_HASH_HANDLE hash_;
};

}  // namespace

std::unique_ptr<Md5> CreateMd5() {
  const Cng& cng = TheCng();
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (cng.md5 == nullptr || cng.create_hash(cng.md5, &hash, nullptr, 0, nullptr, 0, 0) < 0) return nullptr;
  return std::make_unique<CngMd5>(cng, hash);
}

}  // namespace quill::platform
