#include "support/devsim_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace halvex_test {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Percent-encodes a query value.
std::string UrlEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace

DevSim::~DevSim() { Stop(); }

bool DevSim::InNetworkNamespace() { return Env("HALVEX_NETNS") == "1"; }

std::string DevSim::DefaultScenarioPath() {
  return Env("HALVEX_SOURCE_DIR") + "/tools/devsim/scenarios/default.json";
}

std::string DevSim::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool DevSim::StartFile(const std::string& path, std::chrono::milliseconds ready_timeout) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error_ = "cannot read scenario " + path;
    return false;
  }
  return Start(ReadFile(path), ready_timeout);
}

bool DevSim::Start(const std::string& scenario_json, std::chrono::milliseconds ready_timeout) {
  Stop();
  error_.clear();
  std::string tmpl = (Env("TMPDIR").empty() ? std::string("/tmp") : Env("TMPDIR")) + "/devsim-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  workdir_ = buf.data();
  std::string scenario_path = workdir_ + "/scenario.json";
  {
    std::ofstream out(scenario_path, std::ios::binary);
    out << scenario_json;
    if (!out) {
      error_ = "cannot write " + scenario_path;
      return false;
    }
  }
  if (!Launch(scenario_path, ready_timeout)) {
    std::string why = error_;
    Stop();
    error_ = why;
    return false;
  }
  return true;
}

bool DevSim::Launch(const std::string& scenario_path, std::chrono::milliseconds ready_timeout) {
  std::string script = Env("HALVEX_DEVSIM");
  if (script.empty()) {
    if (Env("HALVEX_SOURCE_DIR").empty()) {
      error_ = "neither HALVEX_DEVSIM nor HALVEX_SOURCE_DIR is set";
      return false;
    }
    script = Env("HALVEX_SOURCE_DIR") + "/tools/devsim/devsim.py";
  }
  std::string python = Env("HALVEX_PYTHON").empty() ? "python3" : Env("HALVEX_PYTHON");
  std::string log_path = request_log_path();
  std::string err_path = workdir_ + "/devsim.stderr";
  std::vector<std::string> args = {python, script, "--scenario", scenario_path, "--workdir", workdir_,
                                   "--log", log_path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    if (err_fd >= 0) close(err_fd);
    return false;
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls until exec.
    dup2(fds[1], STDOUT_FILENO);
    if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  close(fds[1]);
  if (err_fd >= 0) close(err_fd);

  // Read the first line: "DEVSIM READY control=<url> ca=<file>".
  std::string out;
  auto deadline = Clock::now() + ready_timeout;
  bool ready = false;
  while (true) {
    size_t nl = out.find('\n');
    if (nl != std::string::npos) {
      std::string line = out.substr(0, nl);
      if (line.rfind("DEVSIM READY ", 0) == 0) {
        std::istringstream words(line.substr(13));
        std::string w;
        while (words >> w) {
          if (w.rfind("control=", 0) == 0) control_url_ = w.substr(8);
          if (w.rfind("ca=", 0) == 0) ca_file_ = w.substr(3);
        }
        ready = true;
      } else {
        error_ = "simulator did not start: " + line;
      }
      break;
    }
    int left = RemainingMs(deadline);
    if (left == 0) {
      error_ = "simulator not ready in time";
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char chunk[512];
    ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n <= 0) {
      error_ = "simulator exited before it was ready";
      break;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (!ready) {
    std::string err = ReadFile(err_path);
    if (!err.empty()) error_ += "; stderr: " + err.substr(0, 2000);
    return false;
  }
  // control_url_ is "http://host:port".
  std::string hp = control_url_.substr(control_url_.find("//") + 2);
  size_t colon = hp.rfind(':');
  if (colon == std::string::npos) {
    error_ = "bad control address " + control_url_;
    return false;
  }
  control_host_ = hp.substr(0, colon);
  control_port_ = static_cast<unsigned short>(std::atoi(hp.c_str() + colon + 1));
  return true;
}

bool DevSim::Stop() {
  bool clean = true;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    pid_t r = 0;
    while ((r = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (r == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      clean = false;
    } else {
      clean = r == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    pid_ = -1;
  }
  RemoveWorkdir();
  control_url_.clear();
  control_port_ = 0;
  return clean;
}

void DevSim::RemoveWorkdir() {
  if (workdir_.empty()) return;
  if (Env("HALVEX_KEEP_DEVSIM") != "1") {
    std::error_code ec;
    std::filesystem::remove_all(workdir_, ec);
  }
  workdir_.clear();
  ca_file_.clear();
}

int DevSim::HttpRequest(const std::string& host, unsigned short port, const std::string& method,
                        const std::string& path, const std::string& body, std::string* response,
                        std::chrono::milliseconds timeout, std::string* response_headers) {
  auto deadline = Clock::now() + timeout;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return 0;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return 0;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return 0;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) return 0;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return 0;
  }
  std::string req = method + " " + path + " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n";
  if (!body.empty() || method == "POST") {
    req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  size_t sent = 0;
  while (sent < req.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) return 0;
    ssize_t n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return 0;
    }
    sent += static_cast<size_t>(n);
  }
  std::string in;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    char chunk[8192];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return 0;
    }
    if (n == 0) break;
    in.append(chunk, static_cast<size_t>(n));
  }
  size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos || in.compare(0, 5, "HTTP/") != 0) return 0;
  size_t sp = in.find(' ');
  int status = std::atoi(in.c_str() + sp + 1);
  if (response_headers) *response_headers = in.substr(0, end);
  if (response) *response = in.substr(end + 4);
  return status;
}

bool DevSim::Control(const std::string& method, const std::string& path, const std::string& body, int* status,
                     std::string* response) {
  std::string local;
  int st = 0;
  if (control_port_ != 0) {
    st = HttpRequest(control_host_, control_port_, method, path, body, response ? response : &local);
  }
  if (status) *status = st;
  return st == 200;
}

int DevSim::Get(const std::string& path, std::string* body) {
  int st = 0;
  Control("GET", path, "", &st, body);
  return st;
}

int DevSim::Post(const std::string& path, const std::string& json, std::string* body) {
  int st = 0;
  Control("POST", path, json.empty() ? "{}" : json, &st, body);
  return st;
}

std::string DevSim::JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string DevSim::JsonField(const std::string& json, const std::string& key) {
  std::string pat = "\"" + key + "\":";
  size_t at = json.find(pat);
  if (at == std::string::npos) return "";
  size_t i = at + pat.size();
  while (i < json.size() && json[i] == ' ') ++i;
  if (i >= json.size()) return "";
  if (json[i] != '"') {
    size_t e = json.find_first_of(",}]", i);
    std::string v = json.substr(i, e == std::string::npos ? std::string::npos : e - i);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v == "null" ? "" : v;
  }
  std::string out;
  for (++i; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] == '\\' && i + 1 < json.size()) {
      char c = json[++i];
      switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (i + 4 < json.size()) {
            unsigned v = static_cast<unsigned>(std::strtoul(json.substr(i + 1, 4).c_str(), nullptr, 16));
            if (v < 0x80) out += static_cast<char>(v);
            i += 4;
          }
          break;
        default: out += c;
      }
    } else {
      out += json[i];
    }
  }
  return out;
}

bool DevSim::QueueEvent(const std::string& device, const std::string& name, const std::string& source,
                        const std::string& value) {
  return QueueEventJson(device, "{\"name\": " + JsonQuote(name) + ", \"source\": " + JsonQuote(source) +
                                    ", \"value\": " + JsonQuote(value) + "}");
}

bool DevSim::QueueEventJson(const std::string& device, const std::string& json) {
  return Post("/devices/" + device + "/events", json) == 200;
}

bool DevSim::SetFaults(const std::string& device, const std::string& faults_json, bool server) {
  return Post(std::string(server ? "/servers/" : "/devices/") + device + "/faults", faults_json) == 200;
}

bool DevSim::ClearFaults(const std::string& device, bool server) {
  return SetFaults(device, "{\"clear\": true}", server);
}

bool DevSim::SetState(const std::string& device, const std::string& patch_json) {
  return Post("/devices/" + device + "/state", patch_json) == 200;
}

bool DevSim::ExpireSessions(const std::string& device) {
  return Post("/devices/" + device + "/expire_sessions", "{}") == 200;
}

std::string DevSim::DeviceSnapshot(const std::string& device) {
  std::string body;
  return Get("/devices/" + device, &body) == 200 ? body : std::string();
}

std::vector<std::string> DevSim::Log(const std::string& entity,
                                     const std::vector<std::pair<std::string, std::string>>& match, long since) {
  std::string path = "/log?format=lines&since=" + std::to_string(since);
  if (!entity.empty()) path += "&entity=" + UrlEncode(entity);
  for (const auto& kv : match) path += "&" + UrlEncode(kv.first) + "=" + UrlEncode(kv.second);
  std::string body;
  if (Get(path, &body) != 200) return {};
  return SplitLines(body);
}

std::vector<std::string> DevSim::WaitForLog(const std::string& entity,
                                            const std::vector<std::pair<std::string, std::string>>& match,
                                            size_t count, std::chrono::milliseconds timeout, long since) {
  auto deadline = Clock::now() + timeout;
  std::vector<std::string> got;
  while (true) {
    got = Log(entity, match, since);
    if (got.size() >= count || Clock::now() >= deadline || !running()) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

long DevSim::LastLogSeq() {
  std::string body;
  if (Get("/log?since=999999999999", &body) != 200) return 0;
  return std::atol(JsonField(body, "last").c_str());
}

bool DevSim::ResumesTlsSessions() {
  std::string body;
  return Get("/status", &body) == 200 && JsonField(body, "tls_resumption") == "true";
}

bool DevSim::ClearLog() { return Post("/log/clear", "{}") == 200; }

}  // namespace halvex_test
