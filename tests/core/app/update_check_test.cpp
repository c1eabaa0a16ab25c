// The update check against a real HTTPS server on 127.0.0.1 whose certificate comes from a CA
// made for the test (openssl command line); only a test build reads the two overrides.
#include "app/update_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/root_certificates.h"

namespace fs = std::filesystem;

namespace skelvane::app {
namespace {

// The output is thrown away, so a failure shows just the command. ASSERT_EQ needs a void function
// and leaves run alone; the caller carries on with its next step.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A test CA and two server certificates for 127.0.0.1: one signed by the test CA, one by a
// CA the client does not trust.
class Certificates {
public:
  Certificates() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char name[] = "/tmp/skelvane-tls-XXXXXX";
    if (::mkdtemp(name)) dir_ = name;
  }
  ~Certificates() { fs::remove_all(dir_); }
  // The order counts: signing a server certificate reads ext.cnf and the CA's key and certificate.
  // The tests give the client ca.pem as its root, so server.pem passes, while untrusted.pem leads
  // to stranger.pem, which the client is not given.
  void make() {
    // The URL names an IP address, which clients look for in subjectAltName and not in the CN. The
    // temporary stream is closed at the end of the statement, so openssl finds the file complete.
    std::ofstream(dir_ / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    make_ca("ca");
    make_ca("stranger");
    make_server("server", "ca");
    make_server("untrusted", "stranger");
  }
  std::string path(const std::string& file) const { return (dir_ / file).string(); }

private:
  void make_ca(const std::string& n) {
    // -nodes leaves the key unencrypted, so neither openssl nor the server that loads it asks for
    // a passphrase.
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj '/CN=Skelvane test " +
        n + "' -keyout " + path(n + ".key") + " -out " + path(n + ".pem"));
  }
  // Two steps: a key with a signing request, then the certificate that the CA issues from it. The
  // extension file goes to the second step, since x509 does not take extensions from the request
  // by default.
  void make_server(const std::string& n, const std::string& ca) {
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
        " -keyout " +
        path(n + ".key") + " -out " + path(n + ".csr"));
    run("openssl x509 -req -days 2 -in " + path(n + ".csr") + " -CA " + path(ca + ".pem") + " -CAkey " +
        path(ca + ".key") + " -CAcreateserial -extfile " + path("ext.cnf") + " -out " + path(n + ".pem"));
  }
  fs::path dir_;
};

// Serves one fixed response (or stalls) to every connection, from a thread of its own.
class TlsServer {
public:
  // The socket listens before the constructor returns, so a client may connect at once; its
  // connection waits in the backlog until the thread accepts it.
  TlsServer(const std::string& cert, const std::string& key, std::string response, bool stall)
      : response_(std::move(response)), stall_(stall) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel for a free one, which getsockname reads back for url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsServer() {
    // The thread uses the listener and the context until it is joined, so both are released after
    // that. wait_readable notices stop_ after at most one poll of 50 ms.
    stop_ = true;
    thread_.join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/ver.json"; }
  int connections() const { return connections_; }

private:
  // Polls in slices of 50 ms so that stop_ is looked at in between; a blocking accept would not
  // return when the test ends. False means that the server is stopping.
  bool wait_readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  void serve() {
    while (wait_readable(listener_)) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Counted before the handshake, so a client that then refuses the certificate, or does not
      // speak TLS, is counted as well.
      ++connections_;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) answer(ssl, fd);
      SSL_free(ssl);
      ::close(fd);
    }
  }
  void answer(SSL* ssl, int fd) {
    std::string request;
    char buf[4096];
    // The blank line that ends the request head may arrive split over two reads, so the search
    // runs over everything collected so far.
    while (request.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      request.append(buf, n);
    }
    if (stall_) {
      // Answer nothing until the client gives up (or the test ends).
      while (wait_readable(fd) && SSL_read(ssl, buf, sizeof buf) > 0) {
      }
      return;
    }
    SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
    // Sends the TLS close notice, by which the client can tell a finished response from one that
    // was cut off.
    SSL_shutdown(ssl);
  }

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::string response_;
  bool stall_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Content-Length counts bytes, so it is right for bodies that are not valid UTF-8 too.
// "Connection: close" matches the server, which answers one request per connection.
std::string http_response(const std::string& status, const std::string& type, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class UpdateCheck : public ::testing::Test {
protected:
  // The certificates take six openssl runs, so they are made once and shared by the tests of this
  // fixture.
  static void SetUpTestSuite() {
    certs_ = new Certificates();
    certs_->make();
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
#ifndef SKELVANE_TEST_BUILD
    // Skipping here returns from SetUp and leaves out the test body; TearDown still runs, and
    // unsetting a variable that is not set does no harm.
    GTEST_SKIP() << "only a test build (-DSKELVANE_TEST_BUILD=ON) can point the check here";
#endif
    ::setenv("SKELVANE_TEST_UPDATE_CA", certs_->path("ca.pem").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("SKELVANE_TEST_UPDATE_URL");
    ::unsetenv("SKELVANE_TEST_UPDATE_CA");
  }
  // Starts a server and points the check at it. With several servers in one test the last one
  // started is asked; the earlier ones keep running until their pointers go.
  static std::unique_ptr<TlsServer> serve(const std::string& response, bool stall = false,
                                          const std::string& cert = "server") {
    auto server = std::make_unique<TlsServer>(certs_->path(cert + ".pem"), certs_->path(cert + ".key"),
                                              response, stall);
    ::setenv("SKELVANE_TEST_UPDATE_URL", server->url().c_str(), 1);
    return server;
  }
  static Certificates* certs_;
};

Certificates* UpdateCheck::certs_ = nullptr;

TEST(RootCertificates, BuiltInSetHoldsThePublicRoots) {
  std::string_view pem = root_certificates_pem();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  int certificates = 0;
  // A parse error gives a null list, so the count stays 0 and the test fails. An entry may hold
  // just a key or a revocation list, hence the look at x509.
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
    if (sk_X509_INFO_value(infos, i)->x509) ++certificates;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  BIO_free(bio);
  EXPECT_GT(certificates, 100);  // Debian's bundle holds about 140
}

// The status does not decide: the 404 page comes back as the text, and the empty body of the 500
// answer is "" and not nullopt.
TEST_F(UpdateCheck, BodyAnsweredWhateverTheStatus) {
  const std::string version = R"({"ver":"1.0.8","notes":"fixes"})";
  auto ok = serve(http_response("200 OK", "application/json", version));
  EXPECT_EQ(fetch_remote_version(), version);

  const std::string page = "<html><body><h1>Not Found</h1></body></html>";
  auto missing = serve(http_response("404 Not Found", "text/html", page));
  EXPECT_EQ(fetch_remote_version(), page);

  auto failing = serve(http_response("500 Internal Server Error", "text/plain", ""));
  EXPECT_EQ(fetch_remote_version(), "");
}

TEST_F(UpdateCheck, InvalidUtf8IsReplaced) {
  // \xff cannot occur in UTF-8. \xc3 announces a second byte, but "(" is none, so \xc3 alone is
  // replaced and "(" survives; the valid three bytes of the euro sign stay. The literal is split
  // because \xff followed directly by 0 would be read as one longer hex escape.
  auto server = serve(http_response("200 OK", "application/json",
                                    "{\"ver\":\"1.\xff"
                                    "0\",\"n\":\"\xc3(\xe2\x82\xac\"}"));
  EXPECT_EQ(fetch_remote_version(),
            "{\"ver\":\"1.\xEF\xBF\xBD"
            "0\",\"n\":\"\xEF\xBF\xBD(\xe2\x82\xac\"}");
}

TEST_F(UpdateCheck, StalledServerFailsAfterTheTimeOut) {
  auto server = serve("", /*stall=*/true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_remote_version(), std::nullopt);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The server completes the handshake and reads the request, so the time goes into waiting for
  // the answer. The lower bound shows that the check did wait; the upper one is wide, to allow for
  // slow machines.
  EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST_F(UpdateCheck, UntrustedCertificateFails) {
  auto server = serve(http_response("200 OK", "application/json", "{}"), false, "untrusted");
  EXPECT_EQ(fetch_remote_version(), std::nullopt);
  EXPECT_EQ(server->connections(), 1);  // it did reach the server

  // Without the test root set only the built-in public roots count: the test CA is not one.
  ::unsetenv("SKELVANE_TEST_UPDATE_CA");
  // This server has the certificate that the other tests accept, so the missing test root alone
  // makes the check fail.
  auto trusted_by_test_ca = serve(http_response("200 OK", "application/json", "{}"));
  EXPECT_EQ(fetch_remote_version(), std::nullopt);
}

TEST_F(UpdateCheck, RefusedConnectionAndPlainHttpFail) {
  // Binding to port 0 and closing again yields a port that was free a moment ago, where a
  // connection is refused at once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nothing listens on that port now
  std::string refused = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/ver.json";
  ::setenv("SKELVANE_TEST_UPDATE_URL", refused.c_str(), 1);
  EXPECT_EQ(fetch_remote_version(), std::nullopt);

  // An http:// address is never fetched, even in a test build.
  auto server = serve(http_response("200 OK", "application/json", "{}"));
  std::string plain = server->url();
  // Replaces the five letters of "https"; host and port stay, so the address still leads to the
  // running server.
  plain.replace(0, 5, "http");
  ::setenv("SKELVANE_TEST_UPDATE_URL", plain.c_str(), 1);
  EXPECT_EQ(fetch_remote_version(), std::nullopt);
  // A plain request to this TLS server would also end in nullopt; the count of 0 shows that no
  // connection was even tried.
  EXPECT_EQ(server->connections(), 0);
}

TEST_F(UpdateCheck, RedirectToPlainHttpIsNotFollowed) {
  auto target = serve(http_response("200 OK", "application/json", "{\"ver\":\"9\"}"));
  std::string plain = target->url();
  plain.replace(0, 5, "http");
  // Started second, so the check asks this server first and learns the target's address from the
  // Location header.
  auto redirect = serve("HTTP/1.1 302 Found\r\nLocation: " + plain +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(fetch_remote_version(), std::nullopt);
  // The target counts a connection before its handshake, so a plain http request would show up
  // here.
  EXPECT_EQ(target->connections(), 0);
}

}  // namespace
}  // namespace skelvane::app
