// The device's information page and the login requests: enterprise-server
// token and logout, token login, local login with the identity challenge.
#include <cstdio>

#include "driver/failure_note.h"
#include "driver/halvex_base.h"
#include "driver/identity.h"
#include "driver/info_page.h"
#include "platform/address.h"
#include "common/installation_settings.h"

namespace {

// The device's URLs: "https://" + host + port text + path.
std::string Url(const char* scheme, const std::string& host, const std::string& port, const char* path) {
    return std::string(scheme) + "://" + host + port + path;
}

// GET of a URL carrying the first cookie line, or basic credentials when there is none.
void CookieOrBasic(CURL* handle, const curl_slist* cookies, const char* user, const char* password) {
    CurlCookieEngine(handle);
    const std::string line = FirstCookieLine(cookies);
    if (!line.empty()) {
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    } else {
        CurlBasicAuth(handle, user, password);
    }
}

// Sends the first cookie line; nothing (and false) without one.
bool GetWithCookie(const std::string& url, const curl_slist* cookies, CurlSessionShare* sessions,
                   CurlTimeouts timeouts = kLoginTimeouts) {
    const std::string line = FirstCookieLine(cookies);
    if (line.empty()) return false;
    CurlHandleGuard handle;
    if (!handle) return false;
    CurlBody body;
    CurlPrepare(handle.get(), url, &body, timeouts, sessions);
    curl_easy_setopt(handle.get(), CURLOPT_COOKIELIST, line.c_str());
    CurlPerform(handle.get());
    return true;
}

}  // namespace

std::string CHalvexBase::HttpsPortText() const {
    boost::mutex::scoped_lock lock(infoMutex_);
    return httpsPortText;
}

std::string CHalvexBase::StreamPortText() const {
    boost::mutex::scoped_lock lock(infoMutex_);
    return streamPortText;
}

void CHalvexBase::SetHttpsPortText(const std::string& text) {
    boost::mutex::scoped_lock lock(infoMutex_);
    httpsPortText = text;
}

void CHalvexBase::SetStreamPortText(const std::string& text) {
    boost::mutex::scoped_lock lock(infoMutex_);
    streamPortText = text;
}

int CHalvexBase::GetDeviceInformation(char* text1, char* text2, char* text3, char* text4, char* text5) {
    boost::mutex::scoped_lock lock(infoMutex_);
    return CNetworkCamera::GetDeviceInformation(text1, text2, text3, text4, text5);
}

LoginInputs CHalvexBase::CurrentLoginInputs() const {
    LoginInputs in;
    in.user = m_user;
    in.password = m_password;
    in.ipText = m_ipText.Get();
    in.sigPort = m_sigPort;
    in.suffix = userSuffix;
    return in;
}

int CHalvexBase::ReadInfoPage(CURL* handle, int* deviceId, std::string* serverText, bool* registered) {
    return ReadInfoPage(handle, CurrentLoginInputs(), deviceId, serverText, registered);
}

int CHalvexBase::ReadInfoPage(CURL* handle, const LoginInputs& in, int* deviceId, std::string* serverText,
                              bool* registered) {
    char port[16] = "";
    if (in.sigPort != 0) std::snprintf(port, sizeof port, ":%u", static_cast<unsigned>(in.sigPort));
    SetHttpsPortText(in.sigPort != 0 ? port : ":443");
    serverText->clear();
    if (handle == nullptr) return rc(ResultCode::Success);

    CurlBody body;
    CurlPrepare(handle, Url("https", in.ipText, port, "/info"), &body, kInfoPageTimeouts, TlsSessions());
    CURLcode code = CurlPerform(handle);
    const std::string pageStep = "information page " + Url("https", in.ipText, port, "/info");
    if (CurlBodyTooLarge(code, body)) {
        FailureNote::Record(pageStep, "larger than " + std::to_string(body.limit) + " bytes");
        return rc(ResultCode::CommunicationError);
    }
    if (code != CURLE_OK) {
        // A device that does not speak HTTPS on this port is read over HTTP; a certificate
        // that fails verification is never bypassed that way.
        const TransferFailure https = DescribeTransferFailure(handle, code);
        if (IsCertificateError(code)) {
            FailureNote::Record(pageStep, https.cause);
            return rc(ResultCode::CommunicationError);
        }
        body.clear();
        const std::string httpUrl = Url("http", in.ipText, port, "/info");
        CurlPrepare(handle, httpUrl, &body, kInfoPageTimeouts, TlsSessions());
        code = CurlPerform(handle);
        if (code != CURLE_OK) {
            // Both attempts are named; a cause is said once when both schemes failed alike
            // (they go to the same port).
            const bool tooLarge = CurlBodyTooLarge(code, body);
            const TransferFailure http = tooLarge ? TransferFailure{"larger than " + std::to_string(body.limit) +
                                                                        " bytes", false}
                                                  : DescribeTransferFailure(handle, code);
            if (http.cause == https.cause) {
                FailureNote::Record(pageStep + " and " + httpUrl, https.cause);
            } else {
                FailureNote::Record(pageStep, https.cause);
                FailureNote::Record("information page " + httpUrl, http.cause);
            }
            return https.refused && http.refused ? rc(ResultCode::ConnectionRefused)
                                                 : rc(ResultCode::CommunicationError);
        }
    }

    const InfoPage page = ParseInfoPage(body.text);
    if (page.deviceId) {
        *deviceId = *page.deviceId;
        *registered = true;
    }
    std::string serverHost;
    std::string serverPort;
    if (page.server) SplitServer(*page.server, ":80", &serverHost, &serverPort);
    if (page.httpsPort) SetHttpsPortText(":" + *page.httpsPort);
    if (page.streamPort) SetStreamPortText(*page.streamPort);
    {
        boost::mutex::scoped_lock lock(infoMutex_);
        if (page.productName) {
            m_deviceInfo[1] = *page.productName;
            m_deviceInfo[0] = kInfoManufacturer;
        }
        if (page.version) m_deviceInfo[2] = *page.version;
        if (page.serial) m_deviceInfo[3] = *page.serial;
        if (page.description) m_deviceInfoExtra = *page.description;
    }
    if (page.result != 0) return page.result;
    if (serverHost.empty()) return rc(ResultCode::Success);

    // The enterprise server's own page names its HTTPS port.
    CurlBody serverBody;
    CurlPrepare(handle, Url("http", serverHost, serverPort, "/Halvex/info"), &serverBody, kInfoPageTimeouts,
                TlsSessions());
    code = CurlPerform(handle);
    const std::string serverStep = "enterprise server page " + Url("http", serverHost, serverPort, "/Halvex/info");
    if (CurlBodyTooLarge(code, serverBody)) {
        FailureNote::Record(serverStep, "larger than " + std::to_string(serverBody.limit) + " bytes");
        return rc(ResultCode::CommunicationError);
    }
    std::string serverHttps = ":443";
    if (code == CURLE_OK) {
        std::optional<std::string> word;
        if (ParseServerHttpsPort(serverBody.text, &word) != 0) return rc(ResultCode::InvalidData);
        if (word) serverHttps = ":" + *word;
    }
    *serverText = serverHost + serverHttps;
    if (code != CURLE_COULDNT_CONNECT) return rc(ResultCode::Success);
    const TransferFailure failure = DescribeTransferFailure(handle, code);
    FailureNote::Record(serverStep, failure.cause);
    return failure.refused ? rc(ResultCode::ConnectionRefused) : rc(ResultCode::CommunicationError);
}

int CHalvexBase::RequestServerToken(const LoginInputs& in, int deviceId, std::string* token, uint32_t serverAddress,
                                    const std::string& serverPortText) {
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::Success);
    const std::string host = halvex::platform::FormatIPv4(serverAddress);
    const std::string url = Url("https", host, serverPortText, "/Halvex/securityToken?deviceid=") +
                            std::to_string(deviceId) + "&&tokenversion=token.1&idtype=zrq";
    CurlBody body;
    CurlPrepare(handle.get(), url, &body, kLoginTimeouts, TlsSessions());
    CurlBasicAuth(handle.get(), in.user.c_str(), in.password.c_str());
    CurlCookieEngine(handle.get());
    const CURLcode code = CurlPerform(handle.get());
    const long status = CurlResponseCode(handle.get());
    int result = rc(ResultCode::Success);
    CurlSlist cookies;
    const std::string step = "enterprise server token https://" + host + serverPortText;
    if (CurlBodyTooLarge(code, body)) {
        FailureNote::Record(step, "answer larger than " + std::to_string(body.limit) + " bytes");
        result = rc(ResultCode::ZrqCommunicationError);
    } else if (code != CURLE_OK || body.text.empty()) {
        FailureNote::Record(step, code != CURLE_OK ? DescribeTransferFailure(handle.get(), code).cause
                                                   : "empty answer");
        result = rc(ResultCode::ZrqCommunicationError);
    } else if (body.text.find("Authentication failed") != std::string::npos ||
               body.text.find("Authentication Failure") != std::string::npos) {
        FailureNote::Record(step, "wrong credentials (the enterprise server refused user and password)");
        result = rc(ResultCode::WrongZrqCredentials);
    } else if (body.text.find("Server Error 500") != std::string::npos || status < 200 || status >= 300) {
        // Only a successful answer carries a token.
        FailureNote::Record(step, "server error (HTTP " + std::to_string(status) + ")");
        result = rc(ResultCode::ZrqCommunicationError);
    } else {
        cookies = CurlCookies(handle.get());
        *token = body.text;
    }
    ServerLogout(cookies.get(), host, serverPortText);
    return result;
}

void CHalvexBase::ServerLogout(const curl_slist* cookies, const std::string& serverHost,
                               const std::string& serverPortText) {
    GetWithCookie(Url("https", serverHost, serverPortText, "/Halvex/Logout"), cookies, TlsSessions());
}

int CHalvexBase::Logout(const curl_slist* cookies, bool toServer) {
    LogoutAt(m_ipText.Get(), cookies, toServer, kLoginTimeouts);
    return rc(ResultCode::Success);
}

void CHalvexBase::LogoutAt(const std::string& ipText, const curl_slist* cookies, bool toServer,
                           CurlTimeouts timeouts) {
    GetWithCookie(Url("https", ipText, HttpsPortText(), toServer ? "/Halvex/Logout" : "/Logout"), cookies,
                  TlsSessions(), timeouts);
}

int CHalvexBase::AnswerIdentityChallenge(const LoginInputs& in, const std::string& portText, CurlSlist* cookies) {
    const std::string& host = in.ipText;
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::Success);
    char* appId = curl_easy_escape(handle.get(), Settings().applicationId.c_str(),
                                   static_cast<int>(Settings().applicationId.size()));
    if (appId == nullptr) return rc(ResultCode::Success);
    const std::string base = Url("https", host, portText, "/tokens/identity") + "?app_id=" + appId;
    curl_free(appId);
    const std::string step = "identity challenge " + Url("https", host, portText, "/tokens/identity");
    CurlBody body;
    CurlBody headers(kReplyHeaderLimit);
    CurlPrepare(handle.get(), base, &body, kLoginTimeouts, TlsSessions());
    CurlCollectHeaders(handle.get(), &headers);
    CookieOrBasic(handle.get(), cookies->get(), in.user.c_str(), in.password.c_str());
    const CURLcode code = CurlPerform(handle.get());
    if (code != CURLE_OK || headers.text.empty()) {
        FailureNote::Record(step, code != CURLE_OK ? DescribeTransferFailure(handle.get(), code).cause : "no answer");
        return rc(ResultCode::ZrqCommunicationError);
    }
    const InstallationSettings& settings = Settings();
    const std::string idProblem =
        IdentitySettingProblem("application_id", settings.applicationId, settings.applicationIdRefused);
    const std::string keyProblem =
        IdentitySettingProblem("application_key", settings.applicationKey, settings.applicationKeyRefused);
    const auto missing = [&](const std::string& first, const std::string& second) {
        return "identity key missing (" + first + (second.empty() ? "" : "; " + second) + ")";
    };
    if (CurlResponseCode(handle.get()) == 404 || HeadersSayNotFound(headers.text)) {
        FailureNote::Record(step, !idProblem.empty() ? missing(idProblem, keyProblem)
                                                     : "identity refused: the device does not know this application_id");
        return rc(ResultCode::WrongZrqCredentials);
    }
    std::string challenge;
    if (!FindIdentityChallenge(headers.text, &challenge)) return rc(ResultCode::Success);

    // Without a usable key the challenge goes unanswered.
    if (!keyProblem.empty()) {
        FailureNote::Record(step, missing(keyProblem, idProblem) + "; the challenge is not answered");
        return rc(ResultCode::Success);
    }
    std::string answer;
    if (!ComputeIdentityAnswer(settings.applicationKey, challenge, &answer)) {
        FailureNote::Record(step, "the device's challenge is not base64; it is not answered");
        return rc(ResultCode::Success);
    }
    char* escaped = curl_easy_escape(handle.get(), answer.c_str(), static_cast<int>(answer.size()));
    if (escaped == nullptr) return rc(ResultCode::Success);
    const std::string url = base + "&app_id_response=" + escaped;
    curl_free(escaped);

    // A handle of its own: turning the cookie engine on twice on one handle loses memory in libcurl.
    CurlHandleGuard answerHandle;
    if (!answerHandle) return rc(ResultCode::Success);
    body.clear();
    headers.clear();
    CurlPrepare(answerHandle.get(), url, &body, kLoginTimeouts, TlsSessions());
    CurlCollectHeaders(answerHandle.get(), &headers);
    CookieOrBasic(answerHandle.get(), cookies->get(), in.user.c_str(), in.password.c_str());
    // The answer counts only when the device's status line says 200.
    if (CurlPerform(answerHandle.get()) == CURLE_OK && !headers.text.empty() &&
        CurlResponseCode(answerHandle.get()) == 200) {
        *cookies = CurlCookies(answerHandle.get());
    } else {
        FailureNote::Record(step, "identity refused: the device did not accept the answer (check application_key)");
    }
    return rc(ResultCode::Success);
}

LoginOutcome CHalvexBase::RunLoginSequence(CURL* handle) { return RunLoginSequence(handle, CurrentLoginInputs()); }

LoginOutcome CHalvexBase::RunLoginSequence(CURL* handle, const LoginInputs& in) {
    LoginOutcome out;
    std::string pageServer;
    bool registered = false;
    out.result = ReadInfoPage(handle, in, &out.deviceId, &pageServer, &registered);
    std::string server = in.suffix;
    if (in.suffix == "localAuth") {
        server.clear();
        registered = false;
    }
    if (out.result != 0) {
        out.infoPageFailed = true;
        return out;
    }
    if (registered && server.empty()) server = pageServer;

    if (!server.empty() && out.deviceId == -1) {
        out.serverWithoutDeviceId = true;
        return out;
    }
    const std::string devicePort = HttpsPortText();
    // A server text that is not a host and a port resolves to no server (it goes into URLs).
    if (!server.empty() && !IsServerText(server)) {
        FailureNote::Record("login " + in.ipText, "the enterprise server text is not a host name and port");
    } else if (!server.empty()) {
        std::string host;
        std::string port;
        SplitServer(server, ":443", &host, &port);
        const uint32_t address = halvex::platform::ResolveIPv4(host.c_str());
        if (address != halvex::platform::kAddressNone) {
            std::string token;
            out.result = RequestServerToken(in, out.deviceId, &token, address, port);
            if (out.result != 0) return out;
            CurlBody body;
            CurlPrepare(handle, Url("https", in.ipText, devicePort, "/tokens/local"), &body, kLoginTimeouts,
                        TlsSessions());
            CurlCookieEngine(handle);
            CurlSlist headers(curl_slist_append(nullptr, "Content-Type: text/xml"));
            if (headers) headers.reset(curl_slist_append(headers.release(), "Expect:"));
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, token.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(token.size()));
            const CURLcode code = CurlPerform(handle);
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
            const std::string step = "token login " + Url("https", in.ipText, devicePort, "/tokens/local");
            if (code == CURLE_OK) {
                out.cookies = CurlCookies(handle);
                if (!out.cookies) FailureNote::Record(step, "the device refused the enterprise server's token");
            } else {
                const TransferFailure failure = DescribeTransferFailure(handle, code);
                FailureNote::Record(step, failure.cause);
                if (code == CURLE_COULDNT_CONNECT) {
                    out.result = failure.refused ? rc(ResultCode::ConnectionRefused)
                                                 : rc(ResultCode::CommunicationError);
                }
            }
            return out;
        }
    }
    CurlBody body;
    CurlPrepare(handle, Url("https", in.ipText, devicePort, "/device/time"), &body, kLoginTimeouts,
                TlsSessions());
    CurlBasicAuth(handle, in.user.c_str(), in.password.c_str());
    CurlCookieEngine(handle);
    const CURLcode code = CurlPerform(handle);
    const std::string step = "login " + Url("https", in.ipText, devicePort, "/device/time");
    if (CurlBodyTooLarge(code, body)) {
        FailureNote::Record(step, "answer larger than " + std::to_string(body.limit) + " bytes");
    } else if (body.text.find("not_authorized") != std::string::npos) {
        FailureNote::Record(step, "wrong credentials (the device refused user name and password)");
        out.result = rc(ResultCode::WrongCredentials);
    } else if (code == CURLE_OK) {
        out.cookies = CurlCookies(handle);
        if (!out.cookies) FailureNote::Record(step, "the device set no session cookie");
        AnswerIdentityChallenge(in, devicePort, &out.cookies);
    } else {
        const TransferFailure failure = DescribeTransferFailure(handle, code);
        FailureNote::Record(step, failure.cause);
        if (code == CURLE_COULDNT_CONNECT) {
            out.result = failure.refused ? rc(ResultCode::ConnectionRefused) : rc(ResultCode::CommunicationError);
        }
    }
    return out;
}
