// A web service whose certificate nobody vouches for is refused: certificates are always checked.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/net/http_client.h"
#include "tests/platform/net/web_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// A self-signed certificate for 127.0.0.1, written as PEM files.
bool WriteSelfSigned(const std::string& cert_path, const std::string& key_path) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  if (!key || !cert) return false;
  // The certificate is valid from now for 3600 seconds and names the address the test connects to,
  // so neither its dates nor its name gives cause for refusal.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name and the signature is made with the certificate's own key,
  // which is what makes it self-signed.
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  FILE* c = std::fopen(cert_path.c_str(), "wb");
  FILE* k = std::fopen(key_path.c_str(), "wb");
  // Nothing is written unless both files opened. The null cipher leaves the key unencrypted, so
  // the server can load it without a passphrase.
  bool ok = c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

TEST(HttpClient, AnUntrustedCertificateIsRefused) {
  qv::test::TempDir dir;
  const std::string cert = (dir.path() / "cert.pem").string(), key = (dir.path() / "key.pem").string();
  ASSERT_TRUE(WriteSelfSigned(cert, key));
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  // The page exists and would answer "ok", so an empty text below means a refused reply, not a
  // missing page.
  server.Get("/quarvex/enter-psw.asp", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  server.set_keep_alive_timeout(1);
  // Binding before the thread starts makes the port known here; the thread then only listens.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread run([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    qv::net::HttpClient client;
    const qv::net::HttpReply& r = qv::test::Fetch(
        client, "https://127.0.0.1:" + std::to_string(port) + "/quarvex/enter-psw.asp?UID=Anonimo&PSW=907153");
    // These checks are EXPECT, not ASSERT: an early return would destroy a thread not yet joined,
    // which ends the whole process.
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.empty());
    EXPECT_NE(r.reason.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << r.reason;
  }
  server.stop();
  run.join();
}

}  // namespace
