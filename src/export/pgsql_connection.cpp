#include "export/pgsql_connection.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace korvelin::exporter {

namespace {

// The parts of a URI: scheme://USER[:PASSWORD]@HOSTS/DATABASE?PARAMETERS.
struct UriParts {
  std::string_view head;      // up to and with "://"
  std::string_view user;      // before ':' or '@'; empty without a user part
  std::string_view password;  // after ':', up to '@'
  bool hasUser = false;
  std::string_view rest;        // hosts and database
  std::string_view parameters;  // after '?'
};

UriParts Split(std::string_view uri) {
  UriParts parts;
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) {
    parts.rest = uri;
    return parts;
  }
  parts.head = uri.substr(0, scheme + 3);
  std::string_view after = uri.substr(scheme + 3);
  const std::size_t question = after.find('?');
  if (question != std::string_view::npos) {
    parts.parameters = after.substr(question + 1);
    after = after.substr(0, question);
  }
  const std::size_t authorityEnd = std::min(after.find('/'), after.size());
  const std::size_t at = after.substr(0, authorityEnd).rfind('@');
  if (at != std::string_view::npos) {
    parts.hasUser = true;
    const std::string_view userinfo = after.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    parts.user = userinfo.substr(0, colon);
    if (colon != std::string_view::npos) parts.password = userinfo.substr(colon + 1);
    parts.rest = after.substr(at + 1);
    if (colon != std::string_view::npos && parts.password.empty()) parts.password = ":";
  } else {
    parts.rest = after;
  }
  return parts;
}

// Parameters that carry a secret: password, sslpassword.
bool SecretParameter(std::string_view parameter) {
  return parameter.substr(0, parameter.find('=')).find("password") != std::string_view::npos;
}

std::vector<std::string_view> Parameters(std::string_view text) {
  std::vector<std::string_view> list;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    list.push_back(text.substr(0, amp));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return list;
}

}  // namespace

int ErrnoOf(const PgsqlFailure& failure) {
  const std::string& state = failure.state;
  if (state == "42P07") return EEXIST;                             // duplicate_table
  if (state == "42501" || state.starts_with("28")) return EACCES;  // no right, no login
  if (state == "53100") return ENOSPC;                             // disk_full
  return 0;
}

bool IsServerUri(std::string_view output) {
  return output.starts_with("postgresql://") || output.starts_with("postgres://");
}

bool HoldsPassword(std::string_view uri) {
  const UriParts parts = Split(uri);
  if (!parts.password.empty()) return true;
  for (const std::string_view parameter : Parameters(parts.parameters)) {
    if (SecretParameter(parameter)) return true;
  }
  return false;
}

std::string RedactedUri(std::string_view uri) {
  const UriParts parts = Split(uri);
  std::string shown(parts.head);
  if (parts.hasUser) shown += std::string(parts.user) + "@";
  shown += parts.rest;
  std::string kept;
  for (const std::string_view parameter : Parameters(parts.parameters)) {
    if (SecretParameter(parameter)) continue;
    kept += (kept.empty() ? "" : "&") + std::string(parameter);
  }
  if (!kept.empty()) shown += "?" + kept;
  return shown;
}

}  // namespace korvelin::exporter
