#include "driver/cookie_text.h"

#include <sstream>

std::string CookieText(const std::string& cookieLine) {
    std::istringstream in(cookieLine);
    std::string domain, flag, path, secure, expiry, name, value;
    if (!(in >> domain >> flag >> path >> secure >> expiry >> name)) return std::string();
    in >> value;  // a cookie may have an empty value
    static const std::string httpOnly = "#HttpOnly_";
    if (domain.compare(0, httpOnly.size(), httpOnly) == 0) domain.erase(0, httpOnly.size());
    return name + "=" + value + "; " + "expires=" + expiry + "; " + "path=device_ws;" + "domain=" + domain + "; ";
}
