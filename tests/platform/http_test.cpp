// HTTPS fetches against a local TLS server: what arrives must be exactly the
// file (and no more than the cap), a server the program cannot trust or a
// plain http address must be refused before any body is taken, and every
// failure must come back as its own kind, never as a success.
#include "platform/http.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "update_server.h"

namespace {

using platform::HttpError;
using platform::HttpOptions;

// One server serves the whole suite, so files put on it and the requests it has logged carry over
// from one test to the next. Tests start from Trusting() and change only the options they are
// about.
class HttpTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<LocalUpdateServer>();
        std::string error;
        // A failed start leaves server_ null and keeps the reason in a static, because the failure
        // is reported later, by SetUp, for each test.
        if (!server_->Start(error)) {
            startError_ = error;
            server_.reset();
            return;
        }
        // 19 bytes for the first line and 8 for the second, newlines included: the 27 that the
        // fetch cases expect.
        server_->Put("small.txt", "2.3.0.4 first line\n3.0.0.0\n");
        server_->Put("big.bin", std::string(10000, 'x'));
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use
        // server_ without checking it for null.
        if (!server_) GTEST_FAIL() << "the local update server did not start: " << startError_;
    }
    HttpOptions Trusting() const {
        HttpOptions options;
        options.caFile = server_->CaFile().string();
        options.connectTimeoutMs = 3000;
        return options;
    }

    static std::unique_ptr<LocalUpdateServer> server_;
    static std::string startError_;
};

std::unique_ptr<LocalUpdateServer> HttpTest::server_;
std::string HttpTest::startError_;

TEST_F(HttpTest, FetchesWithTheTrustedCertificateAndCapsTheBody) {
    struct Case {
        const char* name;
        const char* path;
        std::size_t cap;
        std::size_t expectedBytes;
        bool capped;
    };
    // A cap of 0 means no cap, as the first row shows. Reaching the cap is still a success: 10000
    // bytes cut at 4096 give ok(), status 200 and exactly 4096 bytes, and only the capped flag
    // tells the caller that the body is incomplete.
    const Case cases[] = {
        {"whole small file", "small.txt", 0, 27, false},
        {"cap above the length", "small.txt", 4096, 27, false},
        {"cap cuts the body", "big.bin", 4096, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOptions options = Trusting();
        options.capBytes = c.cap;
        std::string body;
        const auto result = platform::HttpGetText(server_->Url(c.path), options, body);
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(body.size(), c.expectedBytes);
        EXPECT_EQ(result.capped, c.capped);
    }
}

TEST_F(HttpTest, FailuresComeBackByKind) {
    const std::string closed = "https://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/small.txt";
    struct Case {
        const char* name;
        std::string url;
        bool trust;
        HttpError expected;
        // Stays 0 where the fetch ends before an HTTP answer, as with a refused certificate or
        // connection.
        long status;
    };
    const Case cases[] = {
        {"missing file", server_->Url("nothing.txt"), true, HttpError::kStatus, 404},
        {"server error", server_->Url("status/500/x"), true, HttpError::kStatus, 500},
        {"self-signed, not trusted", server_->Url("small.txt"), false, HttpError::kTls, 0},
        {"nothing listens", closed, true, HttpError::kConnect, 0},
        {"plain http", "http://127.0.0.1:" + std::to_string(server_->Port()) + "/plain.txt", true,
         HttpError::kNotHttps, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Default options carry no caFile, so the server's self-signed certificate cannot be
        // verified and the fetch must end with kTls.
        HttpOptions options = c.trust ? Trusting() : HttpOptions{};
        options.connectTimeoutMs = 3000;
        std::string body;
        const auto result = platform::HttpGetText(c.url, options, body);
        EXPECT_EQ(result.error, c.expected) << result.message;
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(body.empty()) << "an error page or an untrusted body was handed on";
        EXPECT_FALSE(result.message.empty());
    }
    // The plain-http address never reached the server.
    for (const std::string& line : server_->Requests()) EXPECT_EQ(line.find("/plain.txt"), std::string::npos) << line;
}

TEST_F(HttpTest, StallEndsByTheLowSpeedLimitAndCancelStopsAtOnce) {
    server_->Put("drip.bin", std::string(200 * 1024, 'd'));
    HttpOptions options = Trusting();
    options.lowSpeedBytes = 4000;
    options.lowSpeedSeconds = 1;
    std::string body;
    auto result = platform::HttpGetText(server_->Url("stall/drip.bin"), options, body);
    EXPECT_EQ(result.error, HttpError::kTimeout) << result.message;
    // The headers arrived before the stall, so a failed fetch can still carry status 200: callers
    // must look at the error, not at the status alone.
    EXPECT_EQ(result.status, 200);

    std::atomic<bool> cancel{false};
    std::size_t received = 0;
    const auto started = std::chrono::steady_clock::now();
    result = platform::HttpGet(server_->Url("slow/drip.bin"), Trusting(),
                               [&](std::span<const std::uint8_t> chunk) {
                                   received += chunk.size();
                                   // The callback goes on returning true, so it is the flag alone
                                   // that ends the transfer, and the result is kCancelled. Both
                                   // locals are captured by reference and must outlive the call.
                                   if (received >= 4096) cancel = true;
                                   return true;
                               },
                               &cancel);
    EXPECT_EQ(result.error, HttpError::kCancelled);
    // Fewer than the file's 204800 bytes proves that the transfer stopped partway instead of being
    // marked cancelled after it had finished.
    EXPECT_LT(received, 200u * 1024);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(HttpAddressTest, OnlyHttpsAddressesAndSafeComponents) {
    EXPECT_TRUE(platform::IsHttpsAddress("https://updates.example/upgrade/"));
    // The scheme is matched without regard to case, but a host must follow it: both an empty rest
    // and a path straight after the slashes are refused.
    EXPECT_TRUE(platform::IsHttpsAddress("HTTPS://host"));
    EXPECT_FALSE(platform::IsHttpsAddress("http://host/"));
    EXPECT_FALSE(platform::IsHttpsAddress("https://"));
    EXPECT_FALSE(platform::IsHttpsAddress("https:///path"));
    EXPECT_FALSE(platform::IsHttpsAddress("https://host/a b"));
    EXPECT_FALSE(platform::IsHttpsAddress("file:///etc/passwd"));
    EXPECT_EQ(platform::UrlEncodeComponent("Quandrel_2.x-y~"), "Quandrel_2.x-y~");
    // Dots are kept but slashes become %2F, so "a/../b" stays a single path component and cannot
    // climb to a parent folder.
    EXPECT_EQ(platform::UrlEncodeComponent("a/../b c?"), "a%2F..%2Fb%20c%3F");
}

}  // namespace
