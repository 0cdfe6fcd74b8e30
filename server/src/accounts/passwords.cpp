#include "accounts/passwords.h"

#include <sodium.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace crovin::server {

namespace {
class HashSlots {
 public:
  void acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    free_.wait(lock, [&] { return available_ > 0; });
    --available_;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++available_;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  int available_ = 2;
};

HashSlots& slots() {
  static HashSlots instance;
  return instance;
}

struct SlotGuard {
  SlotGuard() { slots().acquire(); }
  ~SlotGuard() { slots().release(); }
};

const std::string& dummyHash() {
  static const std::string hash = hashPassword("crovin-unknown-account");
  return hash;
}
}  // namespace

// argon2id with 19 MiB and two passes: the common recommendation for interactive logins, light
// enough that a burst of sign-ins on a small machine stays quick. Stored hashes carry their own
// parameters, so raising these later keeps older hashes verifiable.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 19u * 1024u * 1024u;

std::string hashPassword(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  SlotGuard slot;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOpsLimit, kMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
  SlotGuard slot;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void burnPasswordCheck(const std::string& password) { verifyPassword(dummyHash(), password); }

}  // namespace crovin::server
