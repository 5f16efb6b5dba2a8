/*
 * Serves HTTP over a loopback socket, optionally inside TLS, so tests can check what a client
 * really sent. The constructor binds, listens and starts an accept thread, which gives each
 * connection a thread of its own. That thread parses one request, records it, hands it to the
 * callback with a writer for the plain or encrypted stream, and closes the socket. One mutex
 * guards the request list and the thread list.
 */
#include "hilfen/testserver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "hilfen/prozess.hpp"

namespace testhilfe {

namespace {

// Borrows the descriptor; bedienen closes it once the callback has returned, so a callback must
// not keep the reference.
class KlarVerbindung : public Verbindung {
 public:
  explicit KlarVerbindung(int fd) : fd_(fd) {}
  bool schreiben(std::string_view d) override {
    while (!d.empty()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
      // into an error return instead of a SIGPIPE that would kill the test process.
      ssize_t n = ::send(fd_, d.data(), d.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      d.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  ssize_t lesen(char* p, std::size_t n) { return ::recv(fd_, p, n, 0); }

 private:
  int fd_;
};

class TlsVerbindung : public Verbindung {
 public:
  explicit TlsVerbindung(SSL* ssl) : ssl_(ssl) {}
  bool schreiben(std::string_view d) override {
    while (!d.empty()) {
      int n = SSL_write(ssl_, d.data(), static_cast<int>(d.size()));
      if (n <= 0) return false;
      d.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  ssize_t lesen(char* p, std::size_t n) { return SSL_read(ssl_, p, static_cast<int>(n)); }

 private:
  SSL* ssl_;
};

std::string klein(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads one request; `lesen` returns bytes read, ≤ 0 at the end.
template <class L>
bool anfrage_lesen(L&& lesen, Anfrage& anfrage) {
  // One read can bring body bytes along with the headers; what follows the blank line moves on
  // into rest.
  std::string puffer;
  char stueck[16384];
  std::size_t kopf_ende;
  while ((kopf_ende = puffer.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = lesen(stueck, sizeof stueck);
    if (n <= 0) return false;
    puffer.append(stueck, static_cast<std::size_t>(n));
  }
  std::string kopf = puffer.substr(0, kopf_ende);
  std::string rest = puffer.substr(kopf_ende + 4);
  auto zeile_ende = kopf.find("\r\n");
  std::string erste = kopf.substr(0, zeile_ende);
  // First and last space frame the target: "PUT /hoch?x=1 HTTP/1.1" yields PUT and /hoch?x=1.
  auto l1 = erste.find(' '), l2 = erste.rfind(' ');
  anfrage.methode = erste.substr(0, l1);
  anfrage.pfad = erste.substr(l1 + 1, l2 - l1 - 1);
  std::size_t pos = zeile_ende == std::string::npos ? kopf.size() : zeile_ende + 2;
  while (pos < kopf.size()) {
    auto ende = kopf.find("\r\n", pos);
    if (ende == std::string::npos) ende = kopf.size();
    std::string zeile = kopf.substr(pos, ende - pos);
    auto doppel = zeile.find(':');
    if (doppel != std::string::npos) {
      std::string wert = zeile.substr(doppel + 1);
      while (!wert.empty() && wert.front() == ' ') wert.erase(0, 1);
      anfrage.kopf[klein(zeile.substr(0, doppel))] = wert;
    }
    pos = ende + 2;
  }
  if (auto it = anfrage.kopf.find("content-length"); it != anfrage.kopf.end()) {
    const std::size_t laenge = std::stoull(it->second);
    // Part of the body may be in rest already. If the client stops early, the request counts with
    // the bytes that came.
    while (rest.size() < laenge) {
      ssize_t n = lesen(stueck, sizeof stueck);
      if (n <= 0) break;
      rest.append(stueck, static_cast<std::size_t>(n));
    }
    anfrage.koerper = rest.substr(0, laenge);
  } else if (klein(anfrage.kopf["transfer-encoding"]) == "chunked") {
    for (;;) {
      auto zeilenende = rest.find("\r\n");
      while (zeilenende == std::string::npos) {
        ssize_t n = lesen(stueck, sizeof stueck);
        if (n <= 0) return true;
        rest.append(stueck, static_cast<std::size_t>(n));
        zeilenende = rest.find("\r\n");
      }
      // The size line is hexadecimal, so "3e8" announces 1000 bytes; stoull stops at a semicolon
      // and so skips chunk extensions.
      std::size_t groesse = std::stoull(rest.substr(0, zeilenende), nullptr, 16);
      while (rest.size() < zeilenende + 2 + groesse + 2) {
        ssize_t n = lesen(stueck, sizeof stueck);
        if (n <= 0) return true;
        rest.append(stueck, static_cast<std::size_t>(n));
      }
      if (groesse == 0) break;
      anfrage.koerper += rest.substr(zeilenende + 2, groesse);
      rest.erase(0, zeilenende + 2 + groesse + 2);
    }
  }
  return true;
}

}  // namespace

void Verbindung::antworten(int status, std::string_view grund, std::string_view koerper,
                           const std::map<std::string, std::string>& kopf, bool ohne_laenge) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(grund) + "\r\n";
  for (const auto& [name, wert] : kopf) text += name + ": " + wert + "\r\n";
  if (!ohne_laenge) text += "Content-Length: " + std::to_string(koerper.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  if (schreiben(text)) schreiben(koerper);
}

void Verbindung::antworten_chunked(std::string_view koerper, std::size_t stueck) {
  if (!schreiben("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")) return;
  char laenge[32];
  // With 2500 bytes and stueck 1000 the size lines are 3e8, 3e8 and 1f4. stueck must be above 0,
  // because a chunk of size 0 ends the body.
  while (!koerper.empty()) {
    auto teil = koerper.substr(0, stueck);
    std::snprintf(laenge, sizeof laenge, "%zx\r\n", teil.size());
    if (!schreiben(laenge) || !schreiben(teil) || !schreiben("\r\n")) return;
    koerper.remove_prefix(teil.size());
  }
  schreiben("0\r\n\r\n");
}

std::string tls_zertifikat() {
  // A static local is initialised once even when threads race; if the lambda throws, the next call
  // tries again. The process id in the folder name keeps test processes running side by side
  // apart.
  static const std::string pfad = [] {
    auto ordner = std::filesystem::temp_directory_path() / ("vesk-test-tls-" + std::to_string(getpid()));
    std::filesystem::create_directories(ordner);
    auto zert = (ordner / "zert.pem").string(), schluessel = (ordner / "schluessel.pem").string();
    auto lauf = starten({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", schluessel,
                         "-out", zert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                         "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    if (lauf.status != 0) throw std::runtime_error("openssl: " + lauf.err);
    return zert;
  }();
  return pfad;
}

TestServer::TestServer(Behandler behandler, bool tls, int lebensdauer_s)
    : behandler_(std::move(behandler)),
      tls_(tls),
      ende_(std::chrono::steady_clock::now() + std::chrono::seconds(lebensdauer_s)) {
  if (tls_) {
    const std::string zert = tls_zertifikat();
    const std::string schluessel = std::filesystem::path(zert).parent_path() / "schluessel.pem";
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx, zert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, schluessel.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("TLS-Testserver: Zertifikat");
    tls_kontext_ = std::shared_ptr<void>(ctx, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });
  }
  lausch_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in adr{};
  adr.sin_family = AF_INET;
  adr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one; getsockname below reads back which.
  adr.sin_port = 0;
  if (::bind(lausch_fd_, reinterpret_cast<sockaddr*>(&adr), sizeof adr) != 0 || ::listen(lausch_fd_, 64) != 0)
    throw std::runtime_error("Testserver: bind");
  socklen_t laenge = sizeof adr;
  ::getsockname(lausch_fd_, reinterpret_cast<sockaddr*>(&adr), &laenge);
  port_ = ntohs(adr.sin_port);
  faden_ = std::thread([this] { laufen(); });
}

// The accept thread must end first, for it is the one that adds to bediener_. The joins run
// outside the lock because a connection thread may still need sperre_ to record its request.
TestServer::~TestServer() {
  stopp_ = true;
  if (faden_.joinable()) faden_.join();
  ::close(lausch_fd_);
  std::vector<std::thread> bediener;
  {
    std::lock_guard lock(sperre_);
    bediener.swap(bediener_);
  }
  for (auto& b : bediener) b.join();
}

std::string TestServer::adresse() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Anfrage> TestServer::anfragen() const {
  std::lock_guard lock(sperre_);
  return anfragen_;
}

void TestServer::laufen() {
  while (!stopp_ && std::chrono::steady_clock::now() < ende_) {
    pollfd p{lausch_fd_, POLLIN, 0};
    // The 50 ms limit is what lets the loop notice stopp_ and ende_ while no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(lausch_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before any byte is read, so a failed TLS handshake or an incomplete request shows up
    // here but not in anfragen().
    ++verbindungen_;
    std::lock_guard lock(sperre_);
    bediener_.emplace_back([this, fd] { bedienen(fd); });
  }
}

void TestServer::bedienen(int fd) {
  // A silent client blocks a single read or write for 30 seconds at most, which keeps the join in
  // the destructor from hanging on it.
  timeval frist{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &frist, sizeof frist);
  Anfrage anfrage;
  if (tls_) {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls_kontext_.get()));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      TlsVerbindung v(ssl);
      if (anfrage_lesen([&](char* p, std::size_t n) { return v.lesen(p, n); }, anfrage)) {
        {
          // Recorded before the callback answers, so a client that has its answer finds the
          // request in anfragen(). The lock is released first, or a callback calling anfragen()
          // would deadlock.
          std::lock_guard lock(sperre_);
          anfragen_.push_back(anfrage);
        }
        behandler_(anfrage, v);
      }
      // Sends close_notify, which tells the client that a body without length is complete rather
      // than cut off.
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  } else {
    KlarVerbindung v(fd);
    if (anfrage_lesen([&](char* p, std::size_t n) { return v.lesen(p, n); }, anfrage)) {
      {
        std::lock_guard lock(sperre_);
        anfragen_.push_back(anfrage);
      }
      behandler_(anfrage, v);
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace testhilfe
