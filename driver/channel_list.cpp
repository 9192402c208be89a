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

int CHalvexBase::GetConfigInfo(char* buffer, int size, int* length) {
    // Registered first, so a host stop from now on ends the list: its requests, its
    // web-service call and its logout.
    halvex::driver::HostCallScope hostCall(hostCalls_, halvex::driver::HostCall::Kind::ChannelList);
    const std::atomic<bool>& stop = hostCall.call().stop;
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::NotConnected);
    // What the login reads: fixed at creation or published whole, so the list takes no
    // device mutex and never waits behind a Connect of the device.
    const LoginInputs in = CurrentLoginInputs();

    FailureNote note;
    LoginOutcome login = RunLoginSequence(handle.get(), in);
    const auto loginFailed = [&](int result) {
        LogLine("channel list of " + in.ipText + " failed with " + std::to_string(result) + ": " +
                (note.Text().empty() ? std::string("login: the device gave no session") : note.Text()));
        return result;
    };
    if (stop.load()) {
        // Ended by the host: the login, if there is one, is given back at once and briefly.
        if (login.cookies) GiveBackStoppedLogin(in.ipText, login.cookies.get());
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
        int callResult = SOAP_EOF;
        {
            const halvex::driver::HostCallMark mark(&proxy);
            if (mark) callResult = proxy.GetAllChannelDetails(&request, &response);
        }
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
    if (stop.load()) {
        GiveBackStoppedLogin(in.ipText, login.cookies.get());
        LogLine("channel list of " + in.ipText + ": stopped by a disconnect request");
        return rc(ResultCode::NotConnected);
    }
    WriteAnswer(answer, buffer, size, length);
    // A stop during the logout ends it (the answer is the host's already).
    LogoutAt(in.ipText, login.cookies.get(), false, kLoginTimeouts);
    return rc(ResultCode::Success);
}
