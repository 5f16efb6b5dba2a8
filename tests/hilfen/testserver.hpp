// A loopback HTTP(S) server for tests: 127.0.0.1, an ephemeral port, one request per connection,
// handled by a callback that writes the raw answer (so a test can send bodies without length,
// chunked bodies, any status, or drop the connection halfway). Every request is recorded. The
// server stops when destroyed, and on its own after `lebensdauer_s`, so a hung test cannot keep it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testhilfe {

struct Anfrage {
  std::string methode;
  std::string pfad;                          // with query
  std::map<std::string, std::string> kopf;   // header names in small letters
  std::string koerper;
};

class Verbindung {
 public:
  virtual ~Verbindung() = default;
  virtual bool schreiben(std::string_view daten) = 0;  // false once the peer is gone
  // A complete answer with Content-Length (or none when `ohne_laenge`) and Connection: close.
  void antworten(int status, std::string_view grund, std::string_view koerper,
                 const std::map<std::string, std::string>& kopf = {}, bool ohne_laenge = false);
  // A chunked answer in pieces of `stueck` bytes.
  void antworten_chunked(std::string_view koerper, std::size_t stueck = 1000);
};

using Behandler = std::function<void(const Anfrage&, Verbindung&)>;

class TestServer {
 public:
  explicit TestServer(Behandler behandler, bool tls = false, int lebensdauer_s = 120);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string adresse() const;  // "https://127.0.0.1:<port>" or "http://…"
  std::vector<Anfrage> anfragen() const;
  int verbindungen() const { return verbindungen_.load(); }

 private:
  void laufen();
  void bedienen(int fd);
  Behandler behandler_;
  bool tls_;
  std::chrono::steady_clock::time_point ende_;
  int lausch_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopp_{false};
  std::atomic<int> verbindungen_{0};
  mutable std::mutex sperre_;
  std::vector<Anfrage> anfragen_;
  std::vector<std::thread> bediener_;
  std::thread faden_;
  std::shared_ptr<void> tls_kontext_;
};

// The self-signed certificate of the loopback TLS server (made once per test process with the
// openssl tool). Clients trust it only through the test setting VESK_TEST_CA=<this path>.
std::string tls_zertifikat();

}  // namespace testhilfe
