// The German sentences for the ways a request fails. The page shows them
// after a command's own German start ("Download fehlgeschlagen: …"); curl's
// English description stays in parentheses for whoever reports the fault.
#include "base/http/client.hpp"
#include "base/http/wait_limits.hpp"

namespace vb::http {

namespace {

const char* sentence_for(Error::Cause cause) {
  using Cause = Error::Cause;
  switch (cause) {
    case Cause::BadAddress: return "Die Adresse ist ungueltig";
    case Cause::BadRequest: return "Die Anfrage kann so nicht gesendet werden";
    case Cause::Unreachable: return "Der Server ist nicht erreichbar";
    case Cause::Tls: return "Die sichere Verbindung zum Server ist gescheitert";
    case Cause::TimedOut: return "Der Server antwortet nicht";
    case Cause::TooManyRedirects: return "Der Server leitet zu oft weiter";
    case Cause::RedirectRefused: return "Eine Weiterleitung des Servers wurde abgelehnt";
    case Cause::ConnectionLost: return "Die Verbindung zum Server ist abgebrochen";
    case Cause::TooLarge: return "Die Antwort des Servers ist zu gross";
    case Cause::Stopped: return "Die Uebertragung wurde abgebrochen";
    case Cause::Other: break;
  }
  return "Die Uebertragung ist fehlgeschlagen";
}

}  // namespace

std::string failure_text(const Error& error) {
  if (error.timed_out) return kWaitedTooLongText;
  std::string text = sentence_for(error.cause);
  if (!error.text.empty()) text += " (" + error.text + ")";
  return text;
}

}  // namespace vb::http
