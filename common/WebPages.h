// The program's web pages, in one place: the host they live on and the page
// paths the windows open (always over https).
#pragma once
#include <string>

inline constexpr const char kWebHost[] = "www.palimor.com";
inline constexpr const char kManualPage[] = "/recovery2/manual.htm";
inline constexpr const char kFeedbackPage[] = "/recovery2/sendfeedback.html";
inline constexpr const char kDownloadPage[] = "/recovery2/download.html";

// "https://" + host + path.
inline std::string WebPageUrl(const char* path) {
    std::string url = "https://";
    url += kWebHost;
    url += path;
    return url;
}

// The support mail link of the assistant panel.
inline constexpr const char kSupportMail[] = "mailto:support@palimor.com";
