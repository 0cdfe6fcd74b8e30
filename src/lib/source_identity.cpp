/*
 * Identifies a file by its size, modification time and a hash of its first bytes, without reading
 * the rest.
 */
#include "lib/source_identity.h"

#include <cstdio>

#include "platform/os.h"

namespace crovin {

std::string headHash(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    // Without the cast, bytes from 0x80 up would sign-extend where char is signed and change the
    // hash.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  // Sixteen zero-padded hex digits plus the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

Result<SourceIdentity> identifySource(const std::string& path) {
  const auto facts = fileFacts(path);
  if (!facts.ok())
    return Result<SourceIdentity>::fail("could not read " + path + ": " + facts.error());
  // A change past these bytes leaves headHash as it was.
  const auto head = readFileHead(path, kSourceHeadBytes);
  if (!head.ok())
    return Result<SourceIdentity>::fail("could not read " + path + ": " + head.error());
  SourceIdentity identity;
  identity.size = facts.value().size;
  identity.modifiedMs = facts.value().modifiedMs;
  identity.headHash = headHash(head.value());
  return Result<SourceIdentity>::ok(identity);
}

}  // namespace crovin
