/*
 * Checks the token helpers: URL-safe Base64, signing and verifying HS256 JWTs, random UUIDs and
 * SHA-256. The JWT tests pass the current time in as an argument, so expiry is tested without a
 * clock.
 */
#include "accounts/tokens.h"

#include <gtest/gtest.h>

using namespace crovin::server;

TEST(Base64Url, RoundTripsEveryLengthWithoutPadding) {
  for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\x00"}) {
    const std::string encoded = base64UrlEncode(text);
    EXPECT_EQ(encoded.find('='), std::string::npos);
    EXPECT_EQ(base64UrlDecode(encoded).value(), text);
  }
  // The bits of fb ff split into 62, 63 and 60, which covers both characters that differ from
  // standard Base64.
  EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
  EXPECT_FALSE(base64UrlDecode("a+b/").has_value());
  // Five characters leave one over after a group of four, and its 6 bits cannot make a byte.
  EXPECT_FALSE(base64UrlDecode("abcde").has_value());
}

TEST(Jwt, MatchesAnIndependentlyComputedHs256Token) {
  // Computed with Python's hmac module over the same compact header and payload.
  const std::string expected =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjQxMDI0NDQ4MDAsInN1YiI6IjEyMzQ1Njc4OTAifQ."
      "tXH85znbf-LyHVG0qRUU2XZRCXSJzNhGm-hKh5r__YQ";
  // nlohmann::json sorts object keys, so exp is serialised before sub although it is listed second
  // here; the expected text depends on that.
  EXPECT_EQ(signJwt({{"sub", "1234567890"}, {"exp", 4102444800}}, "secret"), expected);
  EXPECT_EQ(verifyJwt(expected, "secret", 1700000000).value()["sub"], "1234567890");
}

TEST(Jwt, RejectsTamperingExpiryAndOtherAlgorithms) {
  const nlohmann::json claims = {{"sub", "u1"}, {"exp", 2000}};
  const std::string token = signJwt(claims, "k1");
  EXPECT_EQ(verifyJwt(token, "k1", 1999).value()["sub"], "u1");
  EXPECT_FALSE(verifyJwt(token, "k1", 2000).has_value()) << "expired at exp";
  EXPECT_FALSE(verifyJwt(token, "k2", 1000).has_value()) << "other secret";

  const auto first = token.find('.');
  const auto second = token.rfind('.');
  const std::string forgedPayload = base64UrlEncode(R"({"sub":"admin","exp":2000})");
  // Only the middle part is swapped: header and signature stay as issued, and time 1000 is before
  // expiry, so the signature check alone must refuse it.
  EXPECT_FALSE(
      verifyJwt(token.substr(0, first + 1) + forgedPayload + token.substr(second), "k1", 1000));

  const std::string none =
      base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + base64UrlEncode(claims.dump()) + ".";
  EXPECT_FALSE(verifyJwt(none, "k1", 1000).has_value());
  EXPECT_FALSE(verifyJwt("not-a-token", "k1", 1000).has_value());
  EXPECT_FALSE(verifyJwt(signJwt({{"sub", "u1"}}, "k1"), "k1", 1000).has_value()) << "no exp";
}

TEST(RandomIds, AreVersion4UuidsAndDiffer) {
  const std::string a = randomUuid(), b = randomUuid();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 is the version digit and index 19 the variant digit.
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
