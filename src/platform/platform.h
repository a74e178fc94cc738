// The OS boundary. Core code reaches files, folders, the registry, the shell
// and processes only through these declarations; nothing above this header
// knows which OS it runs on. Two implementations, chosen by CMake:
//   platform/win32/  the real Windows API (wide-character calls, GBK converted
//                    with code page 936 explicitly)
//   platform/host/   a Windows-like machine inside a folder on Linux
//
// Every text here is GBK, as in the install script; paths use '\\'.
// Failures that the installer reports raise quill::Error with the file layer's
// exact messages; the rest report through their result, as noted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"

namespace quill::platform {

// ---- files -----------------------------------------------------------------

// Opens for reading; other openers may read and write meanwhile.
// Raises "Cannot open file %s".
std::unique_ptr<Stream> OpenFileShared(const std::string& path);
// Creates new or truncates, opened for reading and writing, shared with nobody,
// normal attributes. Raises "Cannot create file %s".
std::unique_ptr<Stream> CreateFileExclusive(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& path);
// Creates one folder whose parent exists. False when it could not be made.
bool CreateDirectory(const std::string& path);
// Moves `from` over `to`, replacing an existing `to` in one step.
bool ReplaceFile(const std::string& from, const std::string& to);
// Makes a folder and every missing parent. An empty text raises "Unable to
// create directory"; so does a relative text whose first component (3
// characters or more) names no existing folder, since its parent is the
// empty text. False when a folder could not be made: the caller finds out
// for sure when it creates a file there.
bool MakeFolders(const std::string& path);
// Removes a folder that is empty. False when it is not empty, is missing or
// is refused (in use, no rights).
bool RemoveDirectory(const std::string& path);
// True when the folder exists and holds nothing, neither files nor folders.
bool IsDirectoryEmpty(const std::string& path);
// Has a file (or an empty folder) removed at the next start of the machine,
// for one that is in use now. False when that cannot be arranged.
bool DeleteAtRestart(const std::string& path);
// Names of the sub-folders of a folder (hidden ones included, never "." or
// ".."), in the order the file system lists them, in place of what `names`
// held. False when the folder cannot be searched.
bool ListSubFolders(const std::string& folder, std::vector<std::string>& names);

// Bytes available to the user on the drive of `root` ("C:\\" or "\\\\srv\\share\\"),
// or -1 when the drive cannot be queried.
int64_t FreeDiskSpace(const std::string& root);

// ---- files in use ------------------------------------------------------------
// On the host machine a program holds a file when a line of the machine's
// files-in-use.log names it (platform/host/machine.h).

// True when another program holds the file open so that it can be neither
// deleted nor created over now (a sharing violation; a read-only or missing
// file is not in use).
bool IsFileInUse(const std::string& path);
// The programs that hold the file, as the system names them ("记事本", several
// joined by "、"); "" when it cannot tell. Windows tells through its Restart
// Manager (Vista and later), loaded from System32 when first asked.
std::string FileHolders(const std::string& path);
// Has `from` replace `to` at the next start of the machine, early, before
// any program can hold `to` again. False when that cannot be arranged:
// Windows keeps the list in a value of HKEY_LOCAL_MACHINE, which only an
// administrator may write.
bool ReplaceAtRestart(const std::string& from, const std::string& to);

// ---- folders and temporary names -------------------------------------------

std::string WindowsDirectory();  // no trailing '\\'
std::string SystemDirectory();   // no trailing '\\'
std::string TempDirectory();     // ends with '\\'

enum class SpecialFolder { kPrograms, kCommonPrograms, kDesktop };
// The folder's path without trailing '\\', or "" when the shell has none.
// With create, a missing folder is made.
std::string SpecialFolderPath(SpecialFolder folder, bool create);

// GetTempFileName: with unique 0 picks a free number, makes the file empty
// and returns its full name; "" when that fails.
std::string TempFileName(const std::string& folder, const std::string& prefix, unsigned unique);

// ---- registry ----------------------------------------------------------------

// The predefined root keys, first as the installer, a 32-bit program, sees
// them, then the same five in the 64-bit view of the registry. On a 64-bit
// Windows the two views keep HKEY_LOCAL_MACHINE\SOFTWARE apart (the 32-bit
// one is SOFTWARE\WOW6432Node); on a 32-bit Windows there is one registry
// and a 64-bit root is its ordinary one.
enum class RootKey {
  kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kCurrentConfig,
  kClassesRoot64, kCurrentUser64, kLocalMachine64, kUsers64, kCurrentConfig64,
};
enum class RegAccess { kRead, kFull };
enum class RegRead { kOk, kMissing, kWrongType };

// The root keys' full names, in the order of RootKey.
inline constexpr const char* kRootKeyNames[] = {
    "HKEY_CLASSES_ROOT",   "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",   "HKEY_USERS",   "HKEY_CURRENT_CONFIG",
    "HKEY_CLASSES_ROOT64", "HKEY_CURRENT_USER64", "HKEY_LOCAL_MACHINE64", "HKEY_USERS64", "HKEY_CURRENT_CONFIG64"};
inline constexpr int kRootsPerView = 5;
inline const char* RootKeyName(RootKey root) { return kRootKeyNames[static_cast<int>(root)]; }
inline bool InView64(RootKey root) { return static_cast<int>(root) >= kRootsPerView; }
// The root itself for the ordinary ones, its ordinary twin for a 64-bit one.
inline RootKey OrdinaryRoot(RootKey root) { return static_cast<RootKey>(static_cast<int>(root) % kRootsPerView); }
// The root key whose full name is `name`: exactly as written, or with ASCII
// letters in any case (as the registry itself compares names). False for
// any other text.
enum class NameCase { kExact, kAnyCase };
bool FindRootKey(std::string_view name, NameCase match, RootKey& root);

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // REG_SZ: the bytes and one terminating zero. False when refused.
  virtual bool WriteString(const std::string& name, const std::string& value) = 0;
  // REG_DWORD, four bytes little-endian. False when refused.
  virtual bool WriteDword(const std::string& name, uint32_t value) = 0;
  // REG_SZ (and REG_EXPAND_SZ, unexpanded).
  virtual RegRead ReadString(const std::string& name, std::string& value) = 0;
  virtual RegRead ReadDword(const std::string& name, uint32_t& value) = 0;
};

// Opens `path` (relative to the root, no leading '\\'; "" is the root itself).
// With create, missing keys are made (non-volatile). nullptr when the key
// cannot be opened or made with that access.
std::unique_ptr<RegistryKey> OpenRegistryKey(RootKey root, const std::string& path,
                                             RegAccess access, bool create);

// Deletes the key `path` (relative to the root, never "") with its values and
// every key below it. False when it does not exist or cannot be deleted
// whole; what could be deleted before the refusal is gone.
bool DeleteRegistryKey(RootKey root, const std::string& path);

// Groups the registry changes of one pass. On the host, whose registry is one
// file, the file is read once and written once, under a lock that keeps the
// changes of installs running in parallel from being lost; on Windows every
// change reaches the registry at once and a batch does nothing. Batches nest.
class RegistryBatch {
 public:
  RegistryBatch();  // raises when the registry cannot be read
  // Without Commit (after an error) the changes made so far are kept all the
  // same, as the registry keeps values written before a failure.
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
  // Ends the batch; raises "Failed to set data for '%s'" when its changes
  // could not be stored.
  void Commit();

 private:
  bool End();
  bool open_ = true;
  std::string failure_;  // the message of changes that could not be stored
};

// ---- shell -------------------------------------------------------------------

struct ShellLink {
  std::string target;
  std::string arguments;
  std::string working_directory;
  std::string icon_location;  // empty: no icon set
  int icon_index = 0;
};
// Writes a .lnk file (show command normal). Raises quill::Error with the
// system's text for a failing step, "OLE error %.8x" when it has none.
void SaveShellLink(const ShellLink& link, const std::string& link_path);

// ShellExecute(no owner, verb, file, parameters, directory, SW_SHOW); the
// result is not examined by the caller.
void ShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory);

// CreateProcess with the installer's arguments; waits for the end with no
// time limit. False when the process could not be started. With exit_code,
// the process's exit code goes there.
bool RunProcessAndWait(const std::string& command_line, uint32_t* exit_code = nullptr);

// ---- digests -----------------------------------------------------------------

// MD5, as the package's file records carry it, computed by the system's own
// code: CNG on Windows (bcrypt.dll, loaded from System32 when first needed,
// so the installer stub carries no hash code and imports no further DLL),
// OpenSSL on the host.
class Md5 {
 public:
  virtual ~Md5() = default;
  virtual void Update(const void* data, size_t size) = 0;
  // The digest of everything given; ends the hash. Raises "MD5 failed".
  virtual void Final(unsigned char digest[16]) = 0;
  // The same as the package's records write it: 32 upper-case hex digits.
  std::string FinalHex() {
    unsigned char digest[16];
    Final(digest);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : digest) {
      hex += kHex[byte >> 4];
      hex += kHex[byte & 15];
    }
    return hex;
  }
};
// nullptr when the system has no MD5 (Windows before Vista has no CNG).
std::unique_ptr<Md5> CreateMd5();
// As CreateMd5; raises "MD5 is not available" instead of giving nullptr.
std::unique_ptr<Md5> RequireMd5();

// ---- threads ----------------------------------------------------------------
// Plain classes, no virtual calls: the stub carries them.

// A second thread of the process, running fn(arg) to its end; fn must not let
// an exception escape. On the host, the interrupt signals stay with the main
// thread (the quill tool cleans up there).
class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // False when the system gives no thread; the caller then does the work on
  // its own thread.
  bool Start(void (*fn)(void*), void* arg);
  void Join();

  struct Job {
    void (*fn)(void*);
    void* arg;
  };

 private:
  Job job_{};
  void* handle_ = nullptr;
};

// A lock, with the lower-case members std::lock_guard and std::unique_lock
// expect (the Windows compiler's runtime has no std::mutex).
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  friend class Condition;
  void* handle_;
};

// Waits for a change that another thread makes under the same Mutex.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // `locked` is held by the caller; it is released while waiting.
  void Wait(Mutex& locked);
  template <class Ready>
  void Wait(Mutex& locked, Ready ready) {
    while (!ready()) Wait(locked);
  }
  void NotifyAll();

 private:
  void* handle_;
};

// A counting semaphore between the threads of one process. Releasing and
// acquiring order memory as a lock does: what one thread wrote before
// Release, the thread that Acquire lets through sees.
class Semaphore {
 public:
  explicit Semaphore(int initial);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;
  // False when the system gave none.
  bool IsOpen() const { return handle_ != nullptr; }
  void Acquire();
  void Release(int count);

 private:
  void* handle_;
};

// The processors the system runs this process on; at least 1.
unsigned ProcessorCount();

// ---- text --------------------------------------------------------------------

std::string GbkToUtf8(const std::string& gbk);
std::string Utf8ToGbk(const std::string& utf8);

}  // namespace quill::platform
