// Test fixture for the device simulator (tools/devsim).
//
// Starts the simulator as a child process with a scenario, waits until it
// reports that every listener is up, talks to its control endpoint and
// stops it again. It knows nothing of the plug-in: driver and client tests
// point the plug-in at the simulated addresses and use the trust store file
// that ca_file() names.
//
// The simulated devices listen on fixed ports (80, 443, ...) of 127.0.0.x,
// so tests that use them run inside tools/devsim/netns-run (the CTest runner
// does so); InNetworkNamespace() tells whether that is the case.
//
//   halvex_test::DevSim sim;
//   ASSERT_TRUE(sim.StartFile(halvex_test::DevSim::DefaultScenarioPath())) << sim.error();
//   sim.QueueEvent("cam1", "alarm.state", "motion.1", "on");
//   auto log = sim.Log("cam1", {{"soap_op", "PTZMove"}});
//
// Environment: HALVEX_SOURCE_DIR (set by halvex_add_gtest) locates
// tools/devsim/devsim.py, HALVEX_DEVSIM overrides that path, HALVEX_PYTHON
// the interpreter (default python3). HALVEX_KEEP_DEVSIM=1 keeps the work
// directory (certificates, request log, simulator's stderr) after Stop().
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace halvex_test {

class DevSim {
 public:
  DevSim() = default;
  ~DevSim();
  DevSim(const DevSim&) = delete;
  DevSim& operator=(const DevSim&) = delete;

  // Writes the scenario (JSON text) into a new work directory, starts the
  // simulator and waits until it is ready. False, with error(), on failure.
  bool Start(const std::string& scenario_json,
             std::chrono::milliseconds ready_timeout = std::chrono::seconds(30));
  // The same with a scenario file.
  bool StartFile(const std::string& path,
                 std::chrono::milliseconds ready_timeout = std::chrono::seconds(30));
  // SIGTERM, up to 5 s for a clean exit, then SIGKILL. Safe to call twice.
  // True when the simulator exited cleanly on its own.
  bool Stop();

  bool running() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  // PEM file of the test CA that signed every simulated server certificate.
  const std::string& ca_file() const { return ca_file_; }
  // "http://127.0.0.1:<port>" of the control endpoint.
  const std::string& control_url() const { return control_url_; }
  const std::string& workdir() const { return workdir_; }
  // The request log the simulator appends to (one JSON object per line).
  std::string request_log_path() const { return workdir_ + "/requests.jsonl"; }

  // Control endpoint, raw: HTTP status (0 when the request failed) and body.
  int Get(const std::string& path, std::string* body = nullptr);
  int Post(const std::string& path, const std::string& json, std::string* body = nullptr);

  // Queues one event with a string value on the device's subscriptions
  // whose prefixes match (or, when none does, for the next subscription).
  bool QueueEvent(const std::string& device, const std::string& name, const std::string& source,
                  const std::string& value);
  // Queues events given as JSON: one object or {"events": [...]}; each
  // {"name", "source", "value", "value_type" (string|bool|int|long|double)}.
  bool QueueEventJson(const std::string& device, const std::string& json);
  // Merges a faults object into the device's (or, with servers=true, the
  // enterprise server's) faults; ClearFaults removes them all.
  bool SetFaults(const std::string& device, const std::string& faults_json, bool server = false);
  bool ClearFaults(const std::string& device, bool server = false);
  // Replaces parts of the device state (alarm_sources, switches, channels,
  // audio_outputs, users, identity, ...; config/media/info are merged).
  bool SetState(const std::string& device, const std::string& patch_json);
  // Forgets every login session, so the next web-service call is refused.
  bool ExpireSessions(const std::string& device);
  // JSON snapshot of a device: uploads, talk-back, PTZ moves, switches...
  std::string DeviceSnapshot(const std::string& device);

  // Request log entries (JSON object texts, oldest first) after sequence
  // number `since`, for one entity (empty: all), whose top-level fields
  // equal the given texts (booleans as "true"/"false").
  std::vector<std::string> Log(const std::string& entity = "",
                               const std::vector<std::pair<std::string, std::string>>& match = {},
                               long since = 0);
  // Waits until at least `count` entries match; returns them (possibly fewer
  // on time-out).
  std::vector<std::string> WaitForLog(const std::string& entity,
                                      const std::vector<std::pair<std::string, std::string>>& match,
                                      size_t count = 1,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                      long since = 0);
  // Whether the simulated TLS servers let clients resume their sessions (the scenario's
  // "tls_resumption", or DEVSIM_TLS_RESUMPTION in the environment).
  bool ResumesTlsSessions();
  // Sequence number of the newest log entry (for `since`).
  long LastLogSeq();
  bool ClearLog();

  // A plain HTTP/1.0 request to any simulated host (no TLS): status and body.
  static int HttpRequest(const std::string& host, unsigned short port, const std::string& method,
                         const std::string& path, const std::string& body, std::string* response,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                         std::string* response_headers = nullptr);

  // Small helpers for the JSON texts above: the text of a top-level string,
  // number or boolean field ("" when absent); the first occurrence wins.
  static std::string JsonField(const std::string& json, const std::string& key);
  static std::string JsonQuote(const std::string& text);

  static bool InNetworkNamespace();
  static std::string DefaultScenarioPath();
  static std::string ReadFile(const std::string& path);

 private:
  bool Launch(const std::string& scenario_path, std::chrono::milliseconds ready_timeout);
  bool Control(const std::string& method, const std::string& path, const std::string& body, int* status,
               std::string* response);
  void RemoveWorkdir();

  pid_t pid_ = -1;
  std::string error_;
  std::string ca_file_;
  std::string control_url_;
  std::string control_host_;
  unsigned short control_port_ = 0;
  std::string workdir_;
};

}  // namespace halvex_test
