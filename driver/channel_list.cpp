// The device's channel list for the host: its own login (outside the login
// table), the channel list through the web service, one item per usable
// channel, and the logout.
#include <algorithm>
#include <memory>

#include "driver/cookie_text.h"
#include "driver/device_proxy.h"
#include "driver/failure_note.h"
#include "driver/halvex_base.h"
#include "webservice/DeviceServiceSoapProxy.h"

namespace {

std::string ErrorElement(const char* text) { return std::string("<Error value=\"") + text + "\"/>"; }

// n characters and two NUL bytes, length n + 2; only when n + 1 is less than the size.
void WriteAnswer(const std::string& answer, char* buffer, int size, int* length) {
    if (buffer == nullptr || size < 0 || answer.size() + 1 >= static_cast<size_t>(size)) return;
    answer.copy(buffer, answer.size());
    buffer[answer.size()] = '\0';
    buffer[answer.size() + 1] = '\0';
    if (length != nullptr) *length = static_cast<int>(answer.size() + 2);
}

}  // namespace

// Registers a running channel list with its device, so a host stop (SetToDisconnect,
// DeviceDisconnect, Quit) ends it and Quit waits for it.
class ConfigCallRecord {
public:
    explicit ConfigCallRecord(CHalvexBase* device) : device_(device) {
        boost::mutex::scoped_lock lock(device_->configCallMutex_);
        if (device_->quitting_) call_.stop = true;
        device_->configCalls_.push_back(&call_);
    }
    ~ConfigCallRecord() {
        boost::mutex::scoped_lock lock(device_->configCallMutex_);
        auto& calls = device_->configCalls_;
        calls.erase(std::remove(calls.begin(), calls.end(), &call_), calls.end());
        device_->configCallsEnded_.notify_all();
    }
    ConfigCallRecord(const ConfigCallRecord&) = delete;
    ConfigCallRecord& operator=(const ConfigCallRecord&) = delete;

    ConfigCall& call() { return call_; }
    // The web-service call in progress (or none): a stop from now on shuts its connection.
    void SetProxy(DeviceServiceSoapProxy* proxy) {
        boost::mutex::scoped_lock lock(device_->configCallMutex_);
        call_.proxy = proxy;
    }

private:
    CHalvexBase* device_;
    ConfigCall call_;
};

int CHalvexBase::GetConfigInfo(char* buffer, int size, int* length) {
    // Registered first, so a host stop from now on ends the list.
    ConfigCallRecord record(this);
    const std::atomic<bool>& stop = record.call().stop;
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::NotConnected);
    // What the login reads: fixed at creation or published whole, so the list takes no
    // device mutex and never waits behind a Connect of the device.
    const LoginInputs in = CurrentLoginInputs();
    CurlStopScope curlStop(&stop);

    FailureNote note;
    LoginOutcome login = RunLoginSequence(handle.get(), in);
    const auto loginFailed = [&](int result) {
        LogLine("channel list of " + in.ipText + " failed with " + std::to_string(result) + ": " +
                (note.Text().empty() ? std::string("login: the device gave no session") : note.Text()));
        return result;
    };
    if (stop.load()) {
        // Ended by the host: the login, if there is one, is given back at once and briefly.
        if (login.cookies) {
            CurlStopScope noStop(nullptr);
            LogoutAt(in.ipText, login.cookies.get(), false, CurlTimeouts{1, 2});
        }
        LogLine("channel list of " + in.ipText + ": stopped by a disconnect request");
        return rc(ResultCode::NotConnected);
    }
    if (login.infoPageFailed) {
        WriteAnswer(ErrorElement("Communication Error"), buffer, size, length);
        return loginFailed(login.result);
    }
    if (!login.cookies) {
        const bool refused = login.result == rc(ResultCode::WrongCredentials) ||
                             login.result == rc(ResultCode::WrongZrqCredentials);
        WriteAnswer(ErrorElement(refused ? "Wrong UserName or Password" : "Communication Error"), buffer, size,
                    length);
        if (login.serverWithoutDeviceId) {
            FailureNote::Record("information page", "an enterprise server is named but the device reports no device id");
            return loginFailed(rc(ResultCode::ZrqCommunicationError));
        }
        // No login is a failure even when no request said so (an untrusted certificate).
        return loginFailed(login.result != 0 ? login.result : rc(ResultCode::CommunicationError));
    }

    // A proxy of its own: the channel list neither waits for the device's other
    // web-service calls nor changes the session of the main proxy.
    std::string answer;
    {
        halvex::driver::ProxyTimeouts timeouts;
        timeouts.receiveSeconds = 8;
        timeouts.sendSeconds = 8;
        timeouts.connectSeconds = 10;
        timeouts.transferSeconds = 30;
        const std::string endpoint = halvex::driver::DeviceServiceEndpoint(in.ipText, HttpsPortText());
        std::unique_ptr<DeviceServiceSoapProxy> owned(halvex::driver::NewDeviceProxy(timeouts, endpoint));
        DeviceServiceSoapProxy& proxy = *owned;
        halvex::driver::PrepareDeviceProxy(&proxy, CookieText(FirstCookieLine(login.cookies.get())));
        _ns1__GetAllChannelDetails request;
        _ns1__GetAllChannelDetailsResponse response;
        record.SetProxy(&proxy);
        const int callResult = stop.load() ? SOAP_EOF : proxy.GetAllChannelDetails(&request, &response);
        record.SetProxy(nullptr);
        if (callResult != SOAP_OK || stop.load()) {
            answer = ErrorElement("Communication Error");
        } else {
            std::string items;
            size_t channels = 0;
            if (response.GetAllChannelDetailsResult != nullptr) {
                for (ns1__ChannelDetails* c : response.GetAllChannelDetailsResult->ChannelDetails) {
                    if (stop.load(std::memory_order_relaxed)) break;
                    if (c == nullptr) continue;
                    ++channels;
                    AppendChannelUrl(c, items);
                }
            }
            if (channels == 0) {
                answer = ErrorElement("Channel list is empty");
            } else if (items.empty()) {
                answer = ErrorElement("All channels are disabled");
            } else {
                answer = items;
            }
        }
        proxy.destroy();
    }
    {
        // The logout is not cut short by a stop that came meanwhile; it is brief then.
        CurlStopScope noStop(nullptr);
        if (stop.load()) {
            LogoutAt(in.ipText, login.cookies.get(), false, CurlTimeouts{1, 2});
            LogLine("channel list of " + in.ipText + ": stopped by a disconnect request");
            return rc(ResultCode::NotConnected);
        }
        WriteAnswer(answer, buffer, size, length);
        LogoutAt(in.ipText, login.cookies.get(), false, kLoginTimeouts);
    }
    return rc(ResultCode::Success);
}
