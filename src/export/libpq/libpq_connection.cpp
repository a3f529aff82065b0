/*
 * Speaks to a PostgreSQL server through libpq, turning what goes wrong into one-line failures. The
 * constructor connects and prepares the session or throws; after that, errors come back as values,
 * with an empty optional for success. A load runs in order: Execute with a COPY statement,
 * CopyData for the rows, then EndCopy, which collects the server's verdict through Results.
 */
#include "export/libpq/libpq_connection.h"

#include <libpq-fe.h>

#include <cerrno>
#include <utility>

#include "export/output_file.h"

namespace korvelin::exporter {

namespace {

// libpq's messages on one line: its line breaks (and the tab that indents a hint) as blanks.
std::string OneLine(std::string_view text) {
  // A run of breaks and tabs becomes one blank, and none is left at either end: "a\n\tb\n" gives
  // "a b".
  std::string line;
  for (const char c : text) {
    if (c != '\n' && c != '\t') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Field(const PGresult* result, int code) {
  // libpq returns null for a field the server did not send, and a std::string must not be built
  // from null.
  const char* text = PQresultErrorField(result, code);
  return text == nullptr ? std::string() : text;
}

// The line of COPY data a server error names ("COPY t, line 17, column A: ..."), or 0.
std::uint64_t CopyLine(const std::string& context) {
  if (!context.starts_with("COPY ")) return 0;
  const std::size_t at = context.find(", line ");
  if (at == std::string::npos) return 0;
  std::uint64_t line = 0;
  for (std::size_t i = at + 7; i < context.size() && context[i] >= '0' && context[i] <= '9'; ++i) {
    line = line * 10 + static_cast<std::uint64_t>(context[i] - '0');
  }
  return line;
}

PgsqlFailure FailureOf(const PGresult* result) {
  PgsqlFailure failure;
  failure.message = Field(result, PG_DIAG_MESSAGE_PRIMARY);
  // An error libpq raises itself may carry no fields, so the whole message stands in.
  if (failure.message.empty()) failure.message = PQresultErrorMessage(result);
  for (const auto& [code, label] :
       {std::pair{PG_DIAG_MESSAGE_DETAIL, " ("}, std::pair{PG_DIAG_MESSAGE_HINT, " (hint: "}}) {
    const std::string text = Field(result, code);
    // Primary "x", detail "d" and hint "h" give "x (d) (hint: h)".
    if (!text.empty()) failure.message += label + text + ")";
  }
  failure.message = OneLine(failure.message);
  failure.line = CopyLine(Field(result, PG_DIAG_CONTEXT));
  failure.state = Field(result, PG_DIAG_SQLSTATE);
  return failure;
}

}  // namespace

LibpqConnection::LibpqConnection(const std::string& uri) : name_(RedactedUri(uri)) {
  conn_ = PQconnectdb(uri.c_str());
  if (conn_ == nullptr) throw OutputError(ENOMEM, "cannot connect to " + name_ + ": out of memory");
  if (PQstatus(conn_) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the text libpq holds.
    const std::string cause = OneLine(PQerrorMessage(conn_));
    const bool refused = PQconnectionNeedsPassword(conn_) != 0 ||
                         cause.find("authentication") != std::string::npos ||
                         cause.find("pg_hba.conf") != std::string::npos ||
                         cause.find("role \"") != std::string::npos;
    // A constructor that throws never reaches the destructor, so the connection is closed here.
    PQfinish(conn_);
    conn_ = nullptr;
    throw OutputError(refused ? EACCES : 0, "cannot connect to " + name_ + ": " + cause);
  }
  // Notices ("table does not exist, skipping") are no news to the user.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // Both settings last for the session: text sent is read as UTF-8, and backslashes in ordinary
  // string literals stand for themselves.
  if (PQsetClientEncoding(conn_, "UTF8") != 0 || Execute("SET standard_conforming_strings = on")) {
    const std::string cause = OneLine(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw OutputError(0, "cannot set up the connection to " + name_ + ": " + cause);
  }
}

LibpqConnection::~LibpqConnection() {
  if (conn_ != nullptr) PQfinish(conn_);
}

bool LibpqConnection::Usable() const {
  return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

std::optional<PgsqlFailure> LibpqConnection::ConnectionFailure() const {
  return PgsqlFailure{conn_ == nullptr ? "not connected" : OneLine(PQerrorMessage(conn_)), 0, {}};
}

std::optional<PgsqlFailure> LibpqConnection::Execute(const std::string& sql) {
  if (!Usable()) return ConnectionFailure();
  PGresult* result = PQexec(conn_, sql.c_str());
  if (result == nullptr) return ConnectionFailure();
  const ExecStatusType status = PQresultStatus(result);
  std::optional<PgsqlFailure> failure;
  // COPY_IN counts as success: the server is now waiting for the rows of CopyData.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN) {
    failure = FailureOf(result);
  }
  PQclear(result);
  return failure;
}

std::optional<PgsqlFailure> LibpqConnection::CopyData(std::string_view rows) {
  if (rows.empty()) return std::nullopt;
  if (PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) != 1) {
    return ConnectionFailure();
  }
  return std::nullopt;
}

std::optional<PgsqlFailure> LibpqConnection::EndCopy(const char* abandon) {
  // Null ends the COPY normally; a text makes the server fail it, and that error then comes back
  // from Results.
  if (PQputCopyEnd(conn_, abandon) != 1) return ConnectionFailure();
  return Results();
}

std::optional<PgsqlFailure> LibpqConnection::Results() {
  std::optional<PgsqlFailure> failure;
  // libpq takes no new command until PQgetResult has returned null, so the loop goes on after a
  // failure and keeps the first.
  while (PGresult* result = PQgetResult(conn_)) {
    const ExecStatusType status = PQresultStatus(result);
    if (!failure && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      failure = FailureOf(result);
    }
    PQclear(result);
  }
  // A connection can drop without an error result, which would otherwise pass for success.
  if (!failure && PQstatus(conn_) != CONNECTION_OK) failure = ConnectionFailure();
  return failure;
}

}  // namespace korvelin::exporter
