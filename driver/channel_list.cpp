// The device's channel list for the host: its own login (outside the login
// table), the channel list through the web service, one item per usable
// channel, and the logout.
#include "driver/cookie_text.h"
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
    CurlHandleGuard handle;
    if (!handle) return rc(ResultCode::NotConnected);
    // The login texts, the cookie and the address are this object's own: keep Connect apart.
    boost::mutex::scoped_lock deviceLock(m_mutex);

    LoginOutcome login = RunLoginSequence(handle.get());
    if (login.infoPageFailed) {
        WriteAnswer(ErrorElement("Communication Error"), buffer, size, length);
        return login.result;
    }
    if (!login.cookies) {
        const bool refused = login.result == rc(ResultCode::WrongCredentials) ||
                             login.result == rc(ResultCode::WrongZrqCredentials);
        WriteAnswer(ErrorElement(refused ? "Wrong UserName or Password" : "Communication Error"), buffer, size,
                    length);
        if (login.serverWithoutDeviceId) {
            LogLine("channel list of " + m_ipText +
                    ": an enterprise server is named but the device reports no device id");
            return rc(ResultCode::ZrqCommunicationError);
        }
        // No login is a failure even when no request said so (an untrusted certificate).
        return login.result != 0 ? login.result : rc(ResultCode::CommunicationError);
    }

    EnsureMainProxy(m_ipText, HttpsPortText());
    std::string answer;
    {
        boost::mutex::scoped_lock lock(proxyMutex);
        sessionCookie = CookieText(FirstCookieLine(login.cookies.get()));
        PrepareMainProxy();
        _ns1__GetAllChannelDetails request;
        _ns1__GetAllChannelDetailsResponse response;
        if (mainProxy->GetAllChannelDetails(&request, &response) != SOAP_OK) {
            answer = ErrorElement("Communication Error");
            sessionCookie.clear();
        } else {
            std::string items;
            size_t channels = 0;
            if (response.GetAllChannelDetailsResult != nullptr) {
                for (ns1__ChannelDetails* c : response.GetAllChannelDetailsResult->ChannelDetails) {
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
        mainProxy->destroy();
    }
    WriteAnswer(answer, buffer, size, length);
    Logout(login.cookies.get(), false);
    return rc(ResultCode::Success);
}
