/*
 * Puts the web service's addresses together and judges its login reply. Nothing is inserted
 * between web_base and the page name, so the base has to bring its own trailing slash.
 */
#include "game/online/web_requests.h"

#include <cctype>

#include "game/online/query_encoding.h"

namespace qv::online {

std::string EnterPswUrl(std::string_view web_base, std::string_view nick, std::string_view password) {
  return std::string(web_base) + "enter-psw.asp?UID=" + PercentEncode(nick) + "&PSW=" + PercentEncode(password);
}

std::string ListUrl(std::string_view web_base) { return std::string(web_base) + "list.asp?Type=get"; }

std::string NewRecordUrl(std::string_view web_base, std::string_view record) {
  return std::string(web_base) + "new-record.asp?aStr=" + PercentEncode(record);
}

bool LoginAccepted(const qv::net::HttpReply& reply) {
  if (!reply.ok) return false;
  std::string_view text = reply.text;
  std::string_view tail = text.size() > 2 ? text.substr(text.size() - 2) : text;
  std::string lower;
  // tolower is undefined for negative values, which a plain char above 127 can be.
  for (char c : tail) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return lower == "ok";
}

}  // namespace qv::online
