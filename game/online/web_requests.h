#pragma once
// The web service's three requests, as addresses under WebBase, and the login's reading of its
// reply. Texts are ANSI (Windows-1252), as the game keeps them.
#include <string>
#include <string_view>

#include "platform/net/http_client.h"

namespace qv::online {

std::string EnterPswUrl(std::string_view web_base, std::string_view nick, std::string_view password);
std::string ListUrl(std::string_view web_base);
std::string NewRecordUrl(std::string_view web_base, std::string_view record);

// A login is accepted when the service answered (2xx) and the body text's last two characters,
// in lower case, are "ok" (the whole text when it is shorter).
bool LoginAccepted(const qv::net::HttpReply& reply);

}  // namespace qv::online
