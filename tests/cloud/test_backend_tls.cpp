// TLS is verified on every call: a server whose certificate nobody vouches for is offline,
// and trusting it takes a certificate handed to the client's constructor.
#include "cloud/backend_client.h"
#include "cloud_fixture.h"
#include "support/temp_dir.h"

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

// A self-signed certificate for 127.0.0.1 and localhost, written as PEM files.
void write_self_signed(std::filesystem::path const& cert_file, std::filesystem::path const& key_file)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<unsigned char const*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : { std::pair { NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost" },
             std::pair { NID_basic_constraints, "critical,CA:TRUE" } }) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        ASSERT_NE(ext, nullptr);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
    FILE* out = std::fopen(cert_file.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(key_file.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
}

}

TEST(BackendTls, a_certificate_is_trusted_only_when_handed_to_the_client)
{
    ScopedEnv no_variable(BASE_URL_VARIABLE, std::nullopt);
    TempDir dir;
    write_self_signed(dir / "cert.pem", dir / "key.pem");
    httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/rest/v1/daily_summaries", [](httplib::Request const&, httplib::Response& res) {
        res.set_content(R"(["over tls"])", "application/json");
    });
    int const port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    BackendSettings const settings { "https://127.0.0.1:" + std::to_string(port), TEST_ANON_KEY };
    auto trusted = backend_request(Backend(settings, dir / "cert.pem"), "GET", "/rest/v1/daily_summaries", std::nullopt,
        std::nullopt, std::nullopt);
    auto untrusted = backend_request(Backend(settings), "GET", "/rest/v1/daily_summaries", std::nullopt, std::nullopt,
        std::nullopt);
    server.stop();
    serving.join();

    ASSERT_TRUE(trusted) << trusted.error().error_text;
    EXPECT_EQ(*trusted, Json::parse(R"(["over tls"])"));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().status_code, 0);
    EXPECT_TRUE(untrusted.error().error_text.starts_with("ออฟไลน์ / ต่อเน็ตไม่ได้ ("));
}
