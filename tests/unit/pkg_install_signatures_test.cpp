// The signature checks an install run does ahead: every answer is the one
// core::crypto::verify_signature gives for the same texts, whichever thread
// computed it and in whatever order the run asks.
#include "commands/pkg/install/signatures.hpp"

#include <gtest/gtest.h>

#include "signed_package.hpp"

using namespace commands::pkg::install;

namespace {

// One question for SignatureChecks, with the answer it must give.
struct Asked {
  std::string what, owner, slug, version, integrity, signature;
  bool expected;
};

}  // namespace

TEST(PkgInstallSignatures, AnswersAsVerifySignatureInAnyOrder) {
  // Both keys use the id "k1", so packages signed by `other` pass the key-id check, get queued,
  // and then fail verification.
  testsupport::TestKey key("k1");
  testsupport::TestKey other("k1");
  const core::crypto::RegistryKey registry{key.key_id(), key.public_key()};
  auto good = testsupport::sign_package(key, "acme", "good", "1.0.0");
  auto forged = testsupport::sign_package(other, "acme", "forged", "1.0.0");
  auto elsewhere = testsupport::sign_package(key, "acme", "elsewhere", "1.0.0");
  std::vector<Json> entries;
  // Even-numbered packages are signed with the registry's key and odd-numbered ones with `other`,
  // so the expected answer below is `i % 2 == 0`.
  for (int i = 0; i < 20; ++i)
    entries.push_back(testsupport::sign_package(i % 2 ? other : key, "acme", "p" + std::to_string(i), "1.0.0").entry());
  entries.push_back(good.entry());
  entries.push_back(good.entry());  // the same texts twice: one check
  entries.push_back(forged.entry());
  Json other_key = elsewhere.entry();
  other_key["signing_key_id"] = "k2";  // refused before its signature: not queued
  entries.push_back(other_key);
  Json no_owner = good.entry();
  // An entry without an owner is part of the queued input as well.
  no_owner.erase("owner");
  entries.push_back(no_owner);

  // "not queued" must still verify when asked; the remaining cases differ from what was signed in
  // version, integrity or signature.
  std::vector<Asked> asked = {
      {"good", "acme", "good", "1.0.0", good.integrity, good.signature, true},
      {"forged", "acme", "forged", "1.0.0", forged.integrity, forged.signature, false},
      {"not queued", "acme", "elsewhere", "1.0.0", elsewhere.integrity, elsewhere.signature, true},
      {"other version", "acme", "good", "1.0.1", good.integrity, good.signature, false},
      {"empty integrity", "acme", "good", "1.0.0", "", good.signature, false},
      {"not base64", "acme", "good", "1.0.0", good.integrity, "!!", false},
  };
  // These are asked from last to first, the opposite of queue order, so some answers are requested
  // before the background work has reached them.
  for (int i = 19; i >= 0; --i) {
    const Json& e = entries[static_cast<std::size_t>(i)];
    const std::string slug = e["slug"].get<std::string>();
    asked.push_back({slug, "acme", slug, "1.0.0", e["integrity"].get<std::string>(), e["signature"].get<std::string>(),
                     i % 2 == 0});
  }

  // Each pass starts a fresh SignatureChecks, so the reversed order does not reuse the first
  // pass's answers.
  for (bool reversed : {false, true}) {
    SignatureChecks checks;
    checks.start(entries, registry);
    auto ask = [&](const Asked& a) {
      SCOPED_TRACE(a.what);
      bool answer = checks.verifies(a.owner, a.slug, a.version, a.integrity, a.signature, registry.public_key);
      EXPECT_EQ(answer, a.expected);
      EXPECT_EQ(answer, core::crypto::verify_signature(a.owner, a.slug, a.version, a.integrity, a.signature,
                                                       registry.public_key));
      // Asked again, the same answer.
      EXPECT_EQ(checks.verifies(a.owner, a.slug, a.version, a.integrity, a.signature, registry.public_key), answer);
    };
    if (reversed)
      for (auto it = asked.rbegin(); it != asked.rend(); ++it) ask(*it);
    else
      for (const auto& a : asked) ask(a);
  }
}

TEST(PkgInstallSignatures, WithoutAKeyOrLeftUnaskedNothingWaits) {
  testsupport::TestKey key("k1");
  auto p = testsupport::sign_package(key, "acme", "tool", "1.0.0");
  std::vector<Json> entries(50, p.entry());
  for (int i = 0; i < 50; ++i) entries[static_cast<std::size_t>(i)]["version"] = "1.0." + std::to_string(i);
  {
    SignatureChecks checks;
    // Without a registry key nothing is queued, yet `verifies` still returns the correct answer.
    checks.start(entries, std::nullopt);
    EXPECT_TRUE(checks.verifies("acme", "tool", "1.0.0", p.integrity, p.signature, key.public_key()));
  }
  {
    // A run that ends early leaves its queue: the thread stops and is joined.
    SignatureChecks checks;
    // `checks` is destroyed without being asked anything, with up to fifty checks still pending.
    checks.start(entries, core::crypto::RegistryKey{"k1", key.public_key()});
  }
}
